// Build tool of scripts/release.sh: reads the version a built program carries, checks it against the
// published manifest, writes the new manifest and checks the release the way a station will. It uses
// the host's own code for each of these, so the release and the stations cannot disagree.
//
//   corvani_release_tool version PROGRAM
//   corvani_release_tool published-version MANIFEST
//   corvani_release_tool newer VERSION PUBLISHED_VERSION
//   corvani_release_tool manifest VERSION NOTES PUB_DATE URL SIGNATURE_FILE      (JSON on standard output)
//   corvani_release_tool verify MANIFEST PACKAGE PUBLIC_KEY STATION_VERSION
//
// Exit status 0 on success, 1 with a message on standard error otherwise, 2 for a usage error.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/program_version.h"
#include "release_manifest.h"

namespace {

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::span<const std::uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

int failure(const std::string& message) {
    std::cerr << "release: " << message << '\n';
    return 1;
}

int usage() {
    std::cerr << "usage: corvani_release_tool version PROGRAM | published-version MANIFEST | newer VERSION PUBLISHED"
                 " | manifest VERSION NOTES PUB_DATE URL SIGNATURE_FILE | verify MANIFEST PACKAGE PUBLIC_KEY"
                 " STATION_VERSION\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::string& command = args[0];
    std::string error;

    if (command == "version" && args.size() == 2) {
        const auto program = readFile(args[1]);
        if (!program) return failure("cannot read " + args[1]);
        const auto version = corvani::readEmbeddedVersion(bytes(*program), &error);
        if (!version) return failure(args[1] + " carries no version: " + error);
        std::cout << *version << '\n';
        return 0;
    }
    if (command == "published-version" && args.size() == 2) {
        const auto manifest = readFile(args[1]);
        if (!manifest) return failure("cannot read the published manifest " + args[1]);
        const auto version = corvani::publishedVersion(*manifest, &error);
        if (!version) return failure(args[1] + ": " + error);
        std::cout << *version << '\n';
        return 0;
    }
    if (command == "newer" && args.size() == 3) {
        return corvani::newerThanPublished(args[1], args[2], &error) ? 0 : failure(error);
    }
    if (command == "manifest" && args.size() == 6) {
        const auto signature = readFile(args[5]);
        if (!signature) return failure("cannot read the signature " + args[5]);
        std::cout << corvani::releaseManifestJson({args[1], args[2], args[3], args[4], *signature});
        return std::cout.flush() ? 0 : failure("cannot write the manifest");
    }
    if (command == "verify" && args.size() == 5) {
        const auto manifest = readFile(args[1]);
        const auto package = readFile(args[2]);
        const auto key = readFile(args[3]);
        if (!manifest || !package || !key) return failure("cannot read the manifest, the package or the public key");
        return corvani::stationWouldInstall(*manifest, bytes(*package), *key, args[4], &error) ? 0 : failure(error);
    }
    return usage();
}
