// Signature verification throughput on a 100 MB package: signs a random file with the minisign
// command (prehashed, then legacy) and prints the median MB/s of several verifications.
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <ctime>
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

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median MB/s by the wall clock and by this thread's CPU time; the second is what the code costs when
// other work shares the machine's cores.
std::pair<double, double> megabytesPerSecond(const MinisignPublicKey& key, const MinisignSignature& signature,
                                             const std::string& package, std::size_t partSize, int runs) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(package.data()), package.size());
    const double megabytes = static_cast<double>(package.size()) / 1e6;
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = threadCpuSeconds();
        std::string error;
        if (!verifyOnce(key, signature, bytes, partSize, &error)) {
            std::fprintf(stderr, "verification failed: %s\n", error.c_str());
            std::exit(1);
        }
        const double cpuSeconds = threadCpuSeconds() - cpuStart;
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        wall.push_back(megabytes / seconds.count());
        cpu.push_back(megabytes / cpuSeconds);
    }
    return {median(wall), median(cpu)};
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
    std::printf("minisign verify, 100 MB, median of %d runs (wall clock / CPU time of the thread):\n", kRuns);
    struct Row {
        const char* name;
        const MinisignSignature& signature;
        std::size_t partSize;
    };
    const Row rows[] = {
        {"prehashed (ED), whole package", *prehashed, 0},
        {"prehashed (ED), in 16 KiB parts", *prehashed, 16 * 1024},
        {"legacy (Ed), whole package", *legacy, 0},
    };
    for (const Row& row : rows) {
        const auto [wall, cpu] = megabytesPerSecond(*key, row.signature, package, row.partSize, kRuns);
        std::printf("  %-34s %6.0f MB/s / %6.0f MB/s\n", row.name, wall, cpu);
    }
    return 0;
}
