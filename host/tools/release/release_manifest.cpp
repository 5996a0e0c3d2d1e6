/*
 * Builds the JSON update manifest for a release and runs the checks that decide whether it may be
 * published. Each check works on text or bytes already in memory, stops at the first problem and
 * reports it through an optional error string. The functions share no state, so a caller can run
 * each on its own. The manifest writer wraps the signature text in Base64, and the station check
 * later takes that signature back out of the manifest to verify the package.
 */
#include "release_manifest.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "core/minisign.h"
#include "core/program_version.h"
#include "core/semver.h"
#include "core/update_manifest.h"

namespace corvani {
namespace {

using Json = nlohmann::json;

// Returns false so that a bool check can report and leave in one statement; a null `error` drops
// the message but not the failure.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

std::string base64(std::string_view text) {
    std::string out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // The encoded length counts the NUL that libsodium writes: 3 input bytes give 5, cut here to 4
    // characters, and empty text gives 1, cut to 0.
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

}  // namespace

std::string releaseManifestJson(const ReleaseManifest& release) {
    const Json manifest = {
        {"version", release.version},
        {"notes", release.notes},
        {"pub_date", release.pubDate},
        {"platforms",
         {{std::string(kUpdatePlatformKey), {{"url", release.url}, {"signature", base64(release.signatureText)}}}}},
    };
    // With `replace`, invalid UTF-8, for instance in the notes, becomes U+FFFD instead of making
    // dump() throw.
    return manifest.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<std::string> publishedVersion(std::string_view manifestJson, std::string* error) {
    // With exceptions off, malformed text yields a discarded value, which the next test turns into
    // an error.
    const Json manifest = Json::parse(manifestJson.begin(), manifestJson.end(), nullptr, /*allow_exceptions=*/false);
    if (manifest.is_discarded() || !manifest.is_object()) {
        fail(error, "the published manifest is not a JSON object");
        return std::nullopt;
    }
    const auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string()) {
        fail(error, "the published manifest has no `version` string");
        return std::nullopt;
    }
    // Parsing only validates here; the caller gets the string exactly as the manifest spells it.
    // get_ref would throw on a non-string, so the type test must come first.
    if (!SemVer::parse(version->get_ref<const std::string&>())) {
        fail(error, "the published manifest's version \"" + version->get<std::string>() + "\" is not a semantic version");
        return std::nullopt;
    }
    return version->get<std::string>();
}

bool newerThanPublished(std::string_view version, std::string_view published, std::string* error) {
    const auto candidate = SemVer::parse(version);
    if (!candidate) return fail(error, "\"" + std::string(version) + "\" is not a semantic version");
    const auto current = SemVer::parse(published);
    if (!current) return fail(error, "\"" + std::string(published) + "\" is not a semantic version");
    if (!isNewer(*candidate, *current)) {
        return fail(error, "version " + std::string(version) + " is not newer than the published version " +
                               std::string(published) + ": stations would not install it");
    }
    return true;
}

bool stationWouldInstall(std::string_view manifestJson, std::span<const std::uint8_t> package,
                         std::string_view publicKeyText, std::string_view stationVersion, std::string* error) {
    const UpdateCheckDecision decision = decideUpdateCheck(200, manifestJson, stationVersion);
    if (decision.kind == UpdateCheckDecision::Kind::Failed) return fail(error, "a station's check fails: " + decision.error);
    if (decision.kind == UpdateCheckDecision::Kind::NoUpdate) {
        return fail(error, "a station at " + std::string(stationVersion) + " finds no update in the manifest");
    }
    // Holds the inner reason, so that each message can first name the check that failed.
    std::string detail;
    const auto key = MinisignPublicKey::fromText(publicKeyText, &detail);
    if (!key) return fail(error, "the public key cannot be read: " + detail);
    if (!minisignVerifyBase64(*key, decision.update.signature, package, &detail)) {
        return fail(error, "the signature does not verify with the program's public key: " + detail);
    }
    if (!acceptPackageVersion(package, decision.update.version, stationVersion, &detail)) {
        return fail(error, "a station would refuse the package: " + detail);
    }
    return true;
}

}  // namespace corvani
