/*
 * Turns the update server's HTTP answer into a decision: no update, an update with its package
 * entry, or a failure with a text. decideUpdateCheck goes through status, versions, optional
 * texts, package choice, address and signature in that order, and the first problem ends the
 * check. Only then are the versions compared. Nothing is downloaded and no signature is verified
 * here.
 */
#include "core/update_manifest.h"

#include <nlohmann/json.hpp>

#include "core/semver.h"
#include "core/transport_rule.h"

namespace corvani {
namespace {

using Json = nlohmann::json;
using Kind = UpdateCheckDecision::Kind;

// Leaves `update` empty, so a failed decision carries no half-read entry.
UpdateCheckDecision failed(std::string error) {
    UpdateCheckDecision decision;
    decision.kind = Kind::Failed;
    decision.error = std::move(error);
    return decision;
}

// Folds ASCII letters only, independent of the locale; `prefix` must be in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != prefix[i]) return false;
    }
    return true;
}

// An absolute http or https address with something after the scheme.
bool usableUrl(std::string_view url) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (startsWithNoCase(url, scheme) && url.size() > scheme.size() && url[scheme.size()] != '/') {
            return url.find_first_of(" \t\r\n") == std::string_view::npos;
        }
    }
    return false;
}

// Reads an optional string member; a present member of another type is an error.
bool optionalString(const Json& object, const char* key, std::string& out, std::string& error) {
    const auto it = object.find(key);
    // Null counts as absent, and `out` keeps the value it had, which is empty for the caller here.
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) {
        error = std::string("manifest field `") + key + "` is not a string";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

// The {url, signature} object chosen for this platform, or nullptr with an error.
const Json* packageFor(const Json& manifest, std::string_view platformKey, std::string& error) {
    const auto platforms = manifest.find("platforms");
    if (platforms != manifest.end() && !platforms->is_null()) {
        if (!platforms->is_object()) {
            error = "manifest field `platforms` is not an object";
            return nullptr;
        }
        // The result points into `manifest`, which must outlive its use. An exact match is
        // returned whatever its JSON type; the caller checks that it is an object, and no suffixed
        // key is tried instead.
        if (const auto exact = platforms->find(std::string(platformKey)); exact != platforms->end()) return &*exact;
        const std::string prefix = std::string(platformKey) + "-";
        for (auto it = platforms->begin(); it != platforms->end(); ++it) {  // keys in alphabetical order
            // The key must be longer than the prefix, so "linux-x86_64-" with nothing after the
            // hyphen does not match.
            if (it.key().size() > prefix.size() && it.key().compare(0, prefix.size(), prefix) == 0) return &*it;
        }
    }
    // One of the two fields is enough to choose the top level, so the caller can then report
    // precisely which one is missing or unusable.
    if (manifest.contains("url") || manifest.contains("signature")) return &manifest;
    error = "manifest has no package for platform " + std::string(platformKey);
    return nullptr;
}

}  // namespace

UpdateCheckDecision decideUpdateCheck(int httpStatus, std::string_view body, std::string_view currentVersion,
                                      std::string_view platformKey) {
    // Must come before the range test, which 204 would pass; it has no body to parse.
    if (httpStatus == 204) return {Kind::NoUpdate, {}, {}};
    if (httpStatus < 200 || httpStatus > 299) {
        return failed("update server answered HTTP status " + std::to_string(httpStatus));
    }

    const auto current = SemVer::parse(currentVersion);
    if (!current) return failed("current version \"" + std::string(currentVersion) + "\" is not a semantic version");

    // With exceptions off, bad JSON gives a discarded value instead of a throw, which the next
    // line tests.
    const Json manifest = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (manifest.is_discarded()) return failed("update manifest is not valid JSON");
    if (!manifest.is_object()) return failed("update manifest is not a JSON object");

    const auto versionField = manifest.find("version");
    if (versionField == manifest.end() || !versionField->is_string()) {
        return failed("update manifest has no `version` string");
    }
    UpdateManifestEntry entry;
    entry.version = versionField->get<std::string>();
    const auto offered = SemVer::parse(entry.version);
    if (!offered) return failed("update manifest version \"" + entry.version + "\" is not a semantic version");

    std::string error;
    if (!optionalString(manifest, "notes", entry.notes, error) ||
        !optionalString(manifest, "pub_date", entry.pubDate, error)) {
        return failed(error);
    }

    // Points into `manifest`, or is `manifest` itself when the top-level fields are used.
    const Json* package = packageFor(manifest, platformKey, error);
    if (!package) return failed(error);
    if (!package->is_object()) return failed("manifest entry for platform " + std::string(platformKey) + " is not an object");

    const auto url = package->find("url");
    if (url == package->end() || !url->is_string() || !usableUrl(url->get_ref<const std::string&>())) {
        return failed("update manifest has no usable http(s) `url` for platform " + std::string(platformKey));
    }
    // usableUrl accepts plain http to any host, and this second test narrows it to loopback. Kept
    // apart, it can name the refused address in the error.
    if (!transportAllowed(url->get_ref<const std::string&>())) {
        return failed("update manifest has no usable `url` for platform " + std::string(platformKey) +
                      ": plain http is only for loopback, not " + url->get<std::string>());
    }
    // Only presence and type are checked; the text is passed on undecoded.
    const auto signature = package->find("signature");
    if (signature == package->end() || !signature->is_string()) {
        return failed("update manifest has no `signature` for platform " + std::string(platformKey));
    }
    entry.url = url->get<std::string>();
    entry.signature = signature->get<std::string>();

    // Same or lower precedence is no update: with 1.0.2 running, neither 1.0.2+b nor 1.0.2-rc.1 is
    // offered. The entry filled above is then dropped.
    if (!isNewer(*offered, *current)) return {Kind::NoUpdate, {}, {}};
    return {Kind::Update, std::move(entry), {}};
}

}  // namespace corvani
