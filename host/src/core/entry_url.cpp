/*
 * Replaces the path of an address by plain text search, without decoding or normalising any part
 * of it.
 */
#include "core/entry_url.h"

namespace corvani {

std::optional<std::string> withPath(std::string_view address, std::string_view path) {
    const auto schemeEnd = address.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
    const auto authorityStart = schemeEnd + 3;
    const auto authorityEnd = address.find_first_of("/?#", authorityStart);
    if (authorityEnd == authorityStart) return std::nullopt;

    std::string result(address.substr(0, authorityEnd == std::string_view::npos ? address.size() : authorityEnd));
    result.append(path);
    // Nothing follows the authority, so there is no query or fragment to carry over.
    if (authorityEnd == std::string_view::npos) return result;

    // Whatever follows the old path (query and fragment) is kept verbatim.
    const auto tailStart = address.find_first_of("?#", authorityEnd);
    if (tailStart != std::string_view::npos) result.append(address.substr(tailStart));
    return result;
}

}  // namespace corvani
