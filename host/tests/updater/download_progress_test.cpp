#include <gtest/gtest.h>

#include <vector>

#include "core/download_progress.h"

namespace corvani {
namespace {

TEST(DownloadProgress, ReportsWholePercentagesOfTheAnnouncedTotal) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> parts;
        std::optional<std::uint64_t> total;
        std::vector<std::optional<int>> expected;
    };
    const Case cases[] = {
        {"parts of 300, 300 and 400", {300, 300, 400}, 1000, {30, 60, 100}},
        {"cut, never rounded up", {1, 998, 1}, 1000, {0, 99, 100}},
        {"more than announced stays at 100", {400, 400, 400}, 1000, {40, 80, 100}},
        {"unknown total gives nothing", {300, 700}, std::nullopt, {std::nullopt, std::nullopt}},
        {"announced zero", {5}, 0, {100}},
        {"large package", {4'000'000'000ull, 4'000'000'000ull}, 10'000'000'000ull, {40, 80}},
        {"total near the 64-bit limit", {UINT64_MAX / 2}, UINT64_MAX, {49}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadProgress progress;
        std::vector<std::optional<int>> reported;
        for (std::uint64_t part : c.parts) reported.push_back(progress.add(part, c.total));
        EXPECT_EQ(reported, c.expected);
    }
}

TEST(DownloadProgress, KeepsTheRunningCountWithoutOverflow) {
    DownloadProgress progress;
    progress.add(UINT64_MAX - 1, std::nullopt);
    EXPECT_EQ(progress.add(10, 100), 100);
    EXPECT_EQ(progress.received(), UINT64_MAX);
}

}  // namespace
}  // namespace corvani
