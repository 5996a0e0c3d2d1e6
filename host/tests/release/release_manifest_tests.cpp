// The manifest a release writes, read back as the updater reads it, and the version rule that keeps a
// release from being published under a version stations would not install.
#include "release_manifest.h"
#include "core/update_manifest.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <tuple>

namespace corvani {
namespace {

TEST(ReleaseManifest, TheUpdaterReadsBackEveryField) {
    const std::string notes = "修复打印 \"A4\" 边距\n第二行 \\ </script>";
    const std::string signature = "untrusted comment: signature\nRUQ...\ntrusted comment: corvani 1.2.0\nabc==\n";
    const std::string json = releaseManifestJson(
        {"1.2.0", notes, "2026-12-14T18:00:00Z", "https://update.example.org/releases/desktop/latest/corvani-1.2.0", signature});

    const UpdateCheckDecision decision = decideUpdateCheck(200, json, "1.0.1");
    ASSERT_EQ(decision.kind, UpdateCheckDecision::Kind::Update) << decision.error;
    EXPECT_EQ(decision.update.version, "1.2.0");
    EXPECT_EQ(decision.update.notes, notes);
    EXPECT_EQ(decision.update.pubDate, "2026-12-14T18:00:00Z");
    EXPECT_EQ(decision.update.url, "https://update.example.org/releases/desktop/latest/corvani-1.2.0");
    // The signature travels as Base64 of the whole signature file.
    const auto parsed = nlohmann::json::parse(json);
    EXPECT_EQ(parsed.at("platforms").size(), 1u);
    EXPECT_EQ(decision.update.signature, "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZQpSVVEuLi4KdHJ1c3RlZCBjb21tZW50OiBjb3J2YW5pIDEuMi4wCmFiYz09Cg==");
}

TEST(ReleaseManifest, PublishedVersionIsReadOrRefusedWithAReason) {
    EXPECT_EQ(publishedVersion(R"({"version":"1.0.1","platforms":{}})").value_or(""), "1.0.1");
    const std::tuple<const char*, const char*> refused[] = {
        {"", "not a JSON object"},
        {"[1]", "not a JSON object"},
        {R"({"notes":"x"})", "no `version`"},
        {R"({"version":101})", "no `version`"},
        {R"({"version":"1.0"})", "not a semantic version"},
    };
    for (const auto& [text, reason] : refused) {
        std::string error;
        EXPECT_FALSE(publishedVersion(text, &error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
    }
}

TEST(ReleaseManifest, OnlyANewerVersionMayBePublished) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"1.0.2", "1.0.1", true},
        {"1.1.0", "1.0.9", true},
        {"1.0.1", "1.0.1-rc.2", true},
        {"1.0.1", "1.0.1", false},
        {"1.0.1+build.2", "1.0.1+build.1", false},  // build metadata plays no part: stations see no update
        {"1.0.0", "1.0.1", false},
        {"1.0.1-rc.1", "1.0.1", false},
        {"1.0", "1.0.1", false},
    };
    for (const auto& [version, published, allowed] : cases) {
        std::string error;
        EXPECT_EQ(newerThanPublished(version, published, &error), allowed) << version << " after " << published;
        if (!allowed) {
            EXPECT_FALSE(error.empty());
        }
    }
    std::string error;
    newerThanPublished("1.0.1", "1.0.1", &error);
    EXPECT_EQ(error, "version 1.0.1 is not newer than the published version 1.0.1: stations would not install it");
}

}  // namespace
}  // namespace corvani
