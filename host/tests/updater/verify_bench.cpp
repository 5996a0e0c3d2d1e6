// Signature verification throughput on a 100 MB package: signs a random file with the minisign
// command (prehashed, then legacy) and prints the median MB/s of several verifications.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/minisign.h"
#include "test_support.h"

namespace {

using namespace corvani;
using namespace corvani::testing;

// Verifies the whole package in one call, or (partSize > 0) hashes it part by part as a download
// does and then checks the digest.
bool verifyOnce(const MinisignPublicKey& key, const MinisignSignature& signature, std::span<const std::uint8_t> bytes,
                std::size_t partSize, std::string* error) {
    if (partSize == 0) return minisignVerify(key, signature, bytes, error);
    MinisignPrehash prehash;
    for (std::size_t offset = 0; offset < bytes.size(); offset += partSize) {
        prehash.update(bytes.subspan(offset, std::min(partSize, bytes.size() - offset)));
    }
    return minisignVerifyDigest(key, signature, prehash.finish(), error);
}

double medianMegabytesPerSecond(const MinisignPublicKey& key, const MinisignSignature& signature,
                                const std::string& package, std::size_t partSize, int runs) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    std::vector<double> rates;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        if (!verifyOnce(key, signature, bytes, partSize, &error)) {
            std::fprintf(stderr, "verification failed: %s\n", error.c_str());
            std::exit(1);
        }
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        rates.push_back(static_cast<double>(package.size()) / 1e6 / seconds.count());
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

}  // namespace

int main() {
    if (sodium_init() < 0) return 1;
    constexpr std::size_t kSize = 100 * 1000 * 1000;
    constexpr int kRuns = 7;

    TempDir scratch;
    std::string package(kSize, '\0');
    randombytes_buf(package.data(), package.size());
    const auto file = scratch.path() / "package.bin";
    writeFile(file, package);

    const auto key = MinisignPublicKey::fromBase64(base64(readFile(fixtureKey("test.pub"))));
    if (!key) return 1;
    const auto prehashed = MinisignSignature::fromText(minisignSign(file, "test", false));
    const auto legacy = MinisignSignature::fromText(minisignSign(file, "test", true));
    if (!prehashed || !legacy) return 1;
    std::printf("minisign verify, 100 MB, median of %d runs:\n", kRuns);
    std::printf("  prehashed (ED), whole package:      %6.0f MB/s\n",
                medianMegabytesPerSecond(*key, *prehashed, package, 0, kRuns));
    std::printf("  prehashed (ED), in 16 KiB parts:    %6.0f MB/s\n",
                medianMegabytesPerSecond(*key, *prehashed, package, 16 * 1024, kRuns));
    std::printf("  legacy (Ed), whole package:         %6.0f MB/s\n",
                medianMegabytesPerSecond(*key, *legacy, package, 0, kRuns));
    return 0;
}
