#include "core/download_progress.h"

namespace corvani {

std::optional<int> downloadPercent(std::uint64_t received, std::optional<std::uint64_t> total) {
    if (!total) return std::nullopt;
    if (received >= *total) return 100;
    // received < total here, so the quotient is below 100; widen to keep received * 100 exact.
    return static_cast<int>(static_cast<unsigned __int128>(received) * 100 / *total);
}

std::optional<int> DownloadProgress::add(std::uint64_t partLength, std::optional<std::uint64_t> total) {
    received_ = (received_ > UINT64_MAX - partLength) ? UINT64_MAX : received_ + partLength;
    return downloadPercent(received_, total);
}

}  // namespace corvani
