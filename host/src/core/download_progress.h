#pragma once
// Running count of a download and its whole-number percentage.
#include <cstdint>
#include <optional>

namespace corvani {

// count * 100 / total, cut to a whole number and held within 0..100 (a server that sends more than it
// announced never gives more than 100). No percentage without a total; an announced total of 0 is
// complete from the start.
std::optional<int> downloadPercent(std::uint64_t received, std::optional<std::uint64_t> total);

class DownloadProgress {
public:
    // Adds one received part and returns the percentage to show, if the total is known.
    std::optional<int> add(std::uint64_t partLength, std::optional<std::uint64_t> total);
    std::uint64_t received() const { return received_; }

private:
    std::uint64_t received_ = 0;
};

}  // namespace corvani
