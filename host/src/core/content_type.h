#pragma once
#include <string_view>

namespace corvani {

// MIME type of an embedded file, from its extension; unknown extensions are served as octet streams.
std::string_view contentTypeForPath(std::string_view path);

}  // namespace corvani
