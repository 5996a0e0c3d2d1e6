#pragma once
// The update server's answer to a check: status code plus body, decided into "no update", "an update"
// or a failed check with an English description for the log line.
//
// Manifest (JSON object):
//   version   semantic version of the newest release (required)
//   notes     release notes (optional string)
//   pub_date  publication time, RFC 3339 (optional string)
//   platforms map from platform key to {url, signature}; or `url` + `signature` at the top level
//
// A `url` on plain http to a host that is not loopback is no usable `url`: the check fails.
//
// Platform keys: the exact key (for us "linux-x86_64") wins; otherwise a key made of it plus an
// installer-kind suffix ("linux-x86_64-appimage") is taken, the alphabetically first if there are
// several; otherwise the top-level `url`/`signature`. The whole document is checked before the
// version is compared, so a malformed manifest fails the check even when it names no newer version.
#include <string>
#include <string_view>

namespace corvani {

inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";

struct UpdateManifestEntry {
    std::string version;
    std::string notes;
    std::string pubDate;
    std::string url;        // absolute https address of the package (plain http only to loopback)
    std::string signature;  // Base64 of the minisign signature file text, checked at install time
};

struct UpdateCheckDecision {
    enum class Kind { NoUpdate, Update, Failed };
    Kind kind = Kind::Failed;
    UpdateManifestEntry update;  // for Kind::Update
    std::string error;           // for Kind::Failed
};

UpdateCheckDecision decideUpdateCheck(int httpStatus, std::string_view body, std::string_view currentVersion,
                                      std::string_view platformKey = kUpdatePlatformKey);

}  // namespace corvani
