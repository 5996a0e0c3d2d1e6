#pragma once
// The hand-over from the splash page to the web client: the same address with its path replaced by
// the entry page, keeping scheme, host, port, query and fragment.
#include <optional>
#include <string>
#include <string_view>

namespace corvani {

inline constexpr std::string_view kEntryPagePath = "/index.html";

// Returns nothing when `address` is not an absolute address with a scheme and an authority.
std::optional<std::string> withPath(std::string_view address, std::string_view path);

}  // namespace corvani
