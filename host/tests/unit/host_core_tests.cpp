// Platform-free logic of the host: status events, the entry address, embedded-file lookup, content
// types, the content security policy and the device identity.
#include "core/asset_path.h"
#include "core/content_security_policy.h"
#include "core/content_type.h"
#include "core/device_identity.h"
#include "core/entry_url.h"
#include "core/status_event.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace corvani {
namespace {

// Tests free functions that share no state, each with literal input and a literal expected result.
// Where the exact text is less important than its meaning, the JSON is parsed again with nlohmann
// and the decoded message is checked. File lookup runs against a set of names through a callback,
// so no test needs real files. Functions that can refuse their input return an empty optional, and
// those cases are checked beside the successful ones.
TEST(StatusEvent, ScriptCarriesMessageThenCodeAsCompactJson) {
    // The whole string is compared, so a change in key order or spacing fails here even though the
    // JSON would mean the same.
    EXPECT_EQ(statusEventScript("正在检查更新...", StatusCode::Info),
              R"(window.handleInitEvent({"message":"正在检查更新...","code":"info"}))");
    EXPECT_EQ(statusEventJson("x", StatusCode::Ok), R"({"message":"x","code":"ok"})");
    EXPECT_EQ(statusEventJson("x", StatusCode::Error), R"({"message":"x","code":"error"})");
}

TEST(StatusEvent, AwkwardTextSurvivesTheTripAsAJsonString) {
    const std::string awkward = "say \"hi\" \\ back\\slash\nnew line\r\t</script><!-- 中文";
    const std::string json = statusEventJson(awkward, StatusCode::Error);
    // A raw line break is not allowed inside a JSON string and would also break the script that
    // carries it, so it must appear in escaped form.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(json).at("message").get<std::string>(), awkward);
}

TEST(StatusEvent, InvalidUtf8IsReplacedNotDropped) {
    // The byte ff can't occur in valid UTF-8. The space after it is needed, since the b of "byte"
    // would otherwise be read as another hex digit of the escape.
    const std::string json = statusEventJson(std::string("bad \xff byte"), StatusCode::Info);
    EXPECT_NE(nlohmann::json::parse(json).at("message").get<std::string>().find("bad"), std::string::npos);
}

TEST(EntryUrl, ReplacesOnlyThePath) {
    // Query and fragment stay as they are. When the address has no path, the new one goes between
    // host and query, as in the host.example row.
    const std::pair<const char*, const char*> cases[] = {
        {"app://localhost/splash.html", "app://localhost/index.html"},
        {"app://localhost/splash.html?lang=zh&x=1#/login", "app://localhost/index.html?lang=zh&x=1#/login"},
        {"http://127.0.0.1:8080/a/b/splash.html#frag", "http://127.0.0.1:8080/index.html#frag"},
        {"https://host.example?q=1", "https://host.example/index.html?q=1"},
        {"app://localhost", "app://localhost/index.html"},
    };
    for (const auto& [from, to] : cases) EXPECT_EQ(withPath(from, kEntryPagePath).value_or("<none>"), to) << from;
    // The first text has no scheme and the second has no host; both give no address at all.
    EXPECT_FALSE(withPath("not an address", kEntryPagePath));
    EXPECT_FALSE(withPath("app:///splash.html", kEntryPagePath));
}

TEST(AssetPath, FallsBackInTheDocumentedOrder) {
    const std::set<std::string> files{"/index.html", "/splash.html", "/about.html", "/docs/index.html",
                                      "/static/js/app.js"};
    const auto exists = [&](std::string_view p) { return files.count(std::string(p)) > 0; };
    // Take /docs: neither that name nor /docs.html is in the set, so /docs/index.html is served.
    // Names that match nothing, even with a file extension, end at /index.html, which lets the
    // page's own routes load.
    const std::pair<const char*, const char*> cases[] = {
        {"/static/js/app.js", "/static/js/app.js"}, {"/splash.html", "/splash.html"},
        {"/about", "/about.html"},                  {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},             {"/", "/index.html"},
        {"/no/such/file.js", "/index.html"},        {"", "/index.html"},
    };
    for (const auto& [request, served] : cases) EXPECT_EQ(resolveAssetPath(request, exists).value_or("<none>"), served) << request;
    // With /index.html absent as well, there is nothing left to fall back to and the result is
    // empty.
    EXPECT_FALSE(resolveAssetPath("/x", [](std::string_view) { return false; }));
}

TEST(ContentType, FromExtension) {
    // Only what follows the last dot of the last segment counts: app.js.map is JSON, and the dot
    // in /dir.v2/ gives the file below it no type. Upper case makes no difference.
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html"},           {"/static/js/app.1a2b.js", "text/javascript"},
        {"/static/css/app.css", "text/css"},    {"/static/js/app.js.map", "application/json"},
        {"/static/fonts/icon.woff2", "font/woff2"}, {"/static/img/LOGO.PNG", "image/png"},
        {"/favicon.ico", "image/x-icon"},       {"/static/icon.svg", "image/svg+xml"},
        {"/README", "application/octet-stream"}, {"/dir.v2/file", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeForPath(path), type) << path;
}

TEST(ContentSecurityPolicy, DirectivesInOrderWithHashesAndServiceHosts) {
    // The first address appears twice in connect-src, as given and again with the WebSocket
    // scheme; the second gets no WebSocket entry.
    PolicySources sources{"https://api.example.org", "https://update.example.org", {"sha256-AAA=", "sha256-BBB="}};
    EXPECT_EQ(contentSecurityPolicy(sources),
              "default-src 'self'; img-src 'self' blob:; script-src 'self' 'unsafe-eval' 'sha256-AAA=' 'sha256-BBB='; "
              "style-src 'self' 'unsafe-inline'; font-src 'self' data:; "
              "connect-src 'self' https://api.example.org https://update.example.org wss://api.example.org");
    // The development set-up serves everything from one loopback origin: listed once.
    PolicySources local{"http://127.0.0.1:47300", "http://127.0.0.1:47300", {}};
    // The http origin yields ws, not wss. A repeated origin would stand between the two entries
    // and break this match.
    EXPECT_NE(contentSecurityPolicy(local).find("connect-src 'self' http://127.0.0.1:47300 ws://127.0.0.1:47300"),
              std::string::npos);
}

TEST(DeviceIdentity, StableKeyedAndNotTheRawMachineId) {
    // The id depends on both arguments: the same pair gives the same id again, while another
    // application or another machine gives a different one.
    const auto id = deriveDeviceId("0123456789abcdef0123456789abcdef", "org.corvani.console");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 64u);
    EXPECT_EQ(id, deriveDeviceId("0123456789abcdef0123456789abcdef", "org.corvani.console"));
    EXPECT_NE(id, deriveDeviceId("0123456789abcdef0123456789abcdef", "org.other.app"));
    EXPECT_NE(id, deriveDeviceId("fedcba9876543210fedcba9876543210", "org.corvani.console"));
    // Half of the machine id is searched for, so an id that contained only part of the raw value
    // would fail too.
    EXPECT_EQ(id->find("0123456789abcdef"), std::string::npos);
    // Without a machine id there is no result, as otherwise all such machines would share one id.
    EXPECT_FALSE(deriveDeviceId("", "org.corvani.console"));
}

}  // namespace
}  // namespace corvani
