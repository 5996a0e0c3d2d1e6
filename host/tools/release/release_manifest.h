#pragma once
// What a release publishes for the stations: the update manifest they read, written from the version
// the program carries, and the checks a release must pass before it is published (its version newer
// than the one stations see now, and a station's own checks on manifest, signature and package).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvani {

struct ReleaseManifest {
    std::string version;        // the version the package carries
    std::string notes;          // release notes
    std::string pubDate;        // RFC 3339
    std::string url;            // where stations download the package
    std::string signatureText;  // the package's .minisig file text
};

// The manifest as the updater reads it: version, notes, pub_date and the package of platform
// "linux-x86_64" with its url and the Base64 of the signature file's text.
std::string releaseManifestJson(const ReleaseManifest& release);

// The version a published manifest announces (the one stations see now), or nothing with `error`
// when the text is not a manifest with a semantic `version`.
std::optional<std::string> publishedVersion(std::string_view manifestJson, std::string* error = nullptr);

// True when `version` may be published after `published`: both are semantic versions and `version` is
// newer. Equal versions (build metadata aside) are refused: stations would never install the release.
bool newerThanPublished(std::string_view version, std::string_view published, std::string* error = nullptr);

// A station at `stationVersion` reading `manifestJson` would install `package`: the manifest offers an
// update with a usable address, the signature verifies with `publicKeyText` (the two-line key file the
// program was built with) and the package carries exactly the announced version.
bool stationWouldInstall(std::string_view manifestJson, std::span<const std::uint8_t> package,
                         std::string_view publicKeyText, std::string_view stationVersion, std::string* error = nullptr);

}  // namespace corvani
