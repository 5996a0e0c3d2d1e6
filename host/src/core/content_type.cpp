/*
 * Looks up the lower-cased text after a path's last dot in a fixed table. The returned views point
 * to string literals, so they stay valid after the call.
 */
#include "core/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace corvani {

std::string_view contentTypeForPath(std::string_view path) {
    // Keep the array size equal to the number of entries: a larger one adds empty pairs, and a
    // path ending in a dot would then get an empty type. Keys must be lower case.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kTypes{{
        {"html", "text/html"},       {"htm", "text/html"},         {"js", "text/javascript"},
        {"mjs", "text/javascript"},  {"css", "text/css"},          {"json", "application/json"},
        {"map", "application/json"}, {"svg", "image/svg+xml"},     {"png", "image/png"},
        {"jpg", "image/jpeg"},       {"jpeg", "image/jpeg"},       {"gif", "image/gif"},
        {"ico", "image/x-icon"},     {"webp", "image/webp"},       {"woff", "font/woff"},
        {"woff2", "font/woff2"},     {"ttf", "font/ttf"},          {"txt", "text/plain"},
    }};
    const auto slash = path.rfind('/');
    // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext(path.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const auto& [extension, type] : kTypes)
        if (extension == ext) return type;
    return "application/octet-stream";
}

}  // namespace corvani
