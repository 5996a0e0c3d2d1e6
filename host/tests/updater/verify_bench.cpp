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

double medianMegabytesPerSecond(const MinisignPublicKey& key, const MinisignSignature& signature,
                                const std::string& package, int runs) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    std::vector<double> rates;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        std::string error;
        if (!minisignVerify(key, signature, bytes, &error)) {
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
    for (const bool legacy : {false, true}) {
        const auto signature = MinisignSignature::fromText(minisignSign(file, "test", legacy));
        if (!signature) return 1;
        std::printf("minisign verify, %s, 100 MB: %.0f MB/s (median of %d)\n",
                    legacy ? "legacy Ed25519 (Ed)" : "prehashed BLAKE2b-512 (ED)",
                    medianMegabytesPerSecond(*key, *signature, package, kRuns), kRuns);
    }
    return 0;
}
