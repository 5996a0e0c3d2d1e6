#pragma once
// Which embedded file answers a request path: the path itself, else the path + ".html", else the
// path + "/index.html", else "/index.html" (the web client routes in the fragment).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvani {

std::optional<std::string> resolveAssetPath(std::string_view requestPath,
                                            const std::function<bool(std::string_view)>& exists);

}  // namespace corvani
