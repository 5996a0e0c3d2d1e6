#include <gtest/gtest.h>

#include "core/update_manifest.h"

namespace corvani {
namespace {

using Kind = UpdateCheckDecision::Kind;

TEST(UpdateManifest, DecidesFromStatusAndBody) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        Kind kind;
        const char* urlOrError;  // expected url for an update, a piece of the error for a failure
    };
    const Case cases[] = {
        {"204 means no update", 204, "", Kind::NoUpdate, ""},
        {"204 ignores a body", 204, "garbage", Kind::NoUpdate, ""},
        {"server error", 500, R"({"version":"2.0.0","url":"http://h/p","signature":"s"})", Kind::Failed, "500"},
        {"not found", 404, "", Kind::Failed, "404"},
        {"redirect left unfollowed", 302, "", Kind::Failed, "302"},
        {"not JSON", 200, "<html>update</html>", Kind::Failed, "not valid JSON"},
        {"empty body", 200, "", Kind::Failed, "not valid JSON"},
        {"JSON array", 200, "[1,2]", Kind::Failed, "not a JSON object"},
        {"no version", 200, R"({"url":"http://h/p","signature":"s"})", Kind::Failed, "version"},
        {"numeric version", 200, R"({"version":2,"url":"http://h/p","signature":"s"})", Kind::Failed, "version"},
        {"bad version", 200, R"({"version":"2.0","url":"http://h/p","signature":"s"})", Kind::Failed, "2.0"},
        {"notes not a string", 200, R"({"version":"2.0.0","notes":5,"url":"http://h/p","signature":"s"})",
         Kind::Failed, "notes"},
        {"top level", 200,
         R"({"version":"1.0.2","notes":"n","pub_date":"2026-01-02T03:04:05Z","url":"https://u.example/c.bin","signature":"c2ln"})",
         Kind::Update, "https://u.example/c.bin"},
        {"platform entry", 200,
         R"({"version":"1.1.0","platforms":{"windows-x86_64":{"url":"https://u/w.exe","signature":"w"},
             "linux-x86_64":{"url":"https://u/l","signature":"l"}}})",
         Kind::Update, "https://u/l"},
        {"exact key before installer kind", 200,
         R"({"version":"1.1.0","platforms":{"linux-x86_64-appimage":{"url":"https://u/a","signature":"a"},
             "linux-x86_64":{"url":"https://u/l","signature":"l"}}})",
         Kind::Update, "https://u/l"},
        {"installer-kind key", 200,
         R"({"version":"1.1.0","platforms":{"linux-x86_64-appimage":{"url":"https://u/a","signature":"a"}}})",
         Kind::Update, "https://u/a"},
        {"platform entry before top level", 200,
         R"({"version":"1.1.0","url":"https://u/top","signature":"t",
             "platforms":{"linux-x86_64":{"url":"https://u/l","signature":"l"}}})",
         Kind::Update, "https://u/l"},
        {"other platforms fall back to top level", 200,
         R"({"version":"1.1.0","url":"https://u/top","signature":"t",
             "platforms":{"windows-x86_64":{"url":"https://u/w","signature":"w"}}})",
         Kind::Update, "https://u/top"},
        {"only other platforms", 200,
         R"({"version":"1.1.0","platforms":{"windows-x86_64":{"url":"https://u/w","signature":"w"}}})",
         Kind::Failed, "linux-x86_64"},
        {"similar key is not ours", 200,
         R"({"version":"1.1.0","platforms":{"linux-x86_64x":{"url":"https://u/w","signature":"w"}}})",
         Kind::Failed, "linux-x86_64"},
        {"platforms not an object", 200, R"({"version":"1.1.0","platforms":[]})", Kind::Failed, "platforms"},
        {"entry not an object", 200, R"({"version":"1.1.0","platforms":{"linux-x86_64":"https://u/l"}})",
         Kind::Failed, "not an object"},
        {"missing url", 200, R"({"version":"1.1.0","signature":"s"})", Kind::Failed, "url"},
        {"missing signature", 200, R"({"version":"1.1.0","url":"https://u/l"})", Kind::Failed, "signature"},
        {"signature not a string", 200, R"({"version":"1.1.0","url":"https://u/l","signature":null})", Kind::Failed,
         "signature"},
        {"relative url", 200, R"({"version":"1.1.0","url":"/releases/l","signature":"s"})", Kind::Failed, "url"},
        {"file url", 200, R"({"version":"1.1.0","url":"file:///etc/passwd","signature":"s"})", Kind::Failed, "url"},
        {"url without host", 200, R"({"version":"1.1.0","url":"https:///l","signature":"s"})", Kind::Failed, "url"},
        {"plain http to a remote host", 200, R"({"version":"1.1.0","url":"http://updates.example.org/l","signature":"s"})",
         Kind::Failed, "plain http is only for loopback, not http://updates.example.org/l"},
        {"plain http behind user information", 200,
         R"({"version":"1.1.0","url":"http://127.0.0.1@updates.example.org/l","signature":"s"})", Kind::Failed,
         "plain http"},
        {"plain http to a remote host without a newer version", 200,
         R"({"version":"1.0.1","url":"http://updates.example.org/l","signature":"s"})", Kind::Failed, "plain http"},
        {"plain http to loopback", 200, R"({"version":"1.1.0","url":"http://localhost:47300/l","signature":"s"})",
         Kind::Update, "http://localhost:47300/l"},
        {"equal version", 200, R"({"version":"1.0.1","url":"https://u/l","signature":"s"})", Kind::NoUpdate, ""},
        {"equal version with build metadata", 200, R"({"version":"1.0.1+7","url":"https://u/l","signature":"s"})",
         Kind::NoUpdate, ""},
        {"older version", 200, R"({"version":"1.0.0","url":"https://u/l","signature":"s"})", Kind::NoUpdate, ""},
        {"pre-release of the current version", 200, R"({"version":"1.0.1-rc.1","url":"https://u/l","signature":"s"})",
         Kind::NoUpdate, ""},
        {"pre-release of the next version", 200, R"({"version":"1.0.2-rc.1","url":"https://u/l","signature":"s"})",
         Kind::Update, "https://u/l"},
        {"equal version still needs a whole document", 200, R"({"version":"1.0.1"})", Kind::Failed, "linux-x86_64"},
        {"empty signature is left to verification", 200, R"({"version":"1.1.0","url":"https://u/l","signature":""})",
         Kind::Update, "https://u/l"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UpdateCheckDecision decision = decideUpdateCheck(c.status, c.body, "1.0.1");
        ASSERT_EQ(decision.kind, c.kind) << decision.error;
        if (c.kind == Kind::Update) {
            EXPECT_EQ(decision.update.url, c.urlOrError);
        }
        if (c.kind == Kind::Failed) {
            EXPECT_NE(decision.error.find(c.urlOrError), std::string::npos) << decision.error;
        }
    }
}

TEST(UpdateManifest, CarriesAllFieldsOfAnUpdate) {
    const UpdateCheckDecision decision = decideUpdateCheck(
        200,
        R"({"version":"1.2.0","notes":"修复","pub_date":"2026-03-01T08:00:00+08:00",
            "platforms":{"linux-x86_64":{"url":"http://127.0.0.1:1/p","signature":"c2ln"}}})",
        "1.0.1");
    ASSERT_EQ(decision.kind, Kind::Update);
    EXPECT_EQ(decision.update.version, "1.2.0");
    EXPECT_EQ(decision.update.notes, "修复");
    EXPECT_EQ(decision.update.pubDate, "2026-03-01T08:00:00+08:00");
    EXPECT_EQ(decision.update.signature, "c2ln");
}

TEST(UpdateManifest, FailsWhenTheCurrentVersionIsUnusable) {
    EXPECT_EQ(decideUpdateCheck(200, R"({"version":"1.1.0","url":"https://u/l","signature":"s"})", "one").kind,
              Kind::Failed);
}

}  // namespace
}  // namespace corvani
