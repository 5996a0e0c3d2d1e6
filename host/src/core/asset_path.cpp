/*
 * Lists the possible files for a request in order of preference and returns the first one that the
 * caller's exists() accepts.
 */
#include "core/asset_path.h"

namespace corvani {

std::optional<std::string> resolveAssetPath(std::string_view requestPath,
                                            const std::function<bool(std::string_view)>& exists) {
    std::string path(requestPath.empty() ? "/" : requestPath);
    if (path.front() != '/') path.insert(path.begin(), '/');
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();

    // "/help/" tries "/help/", "/help.html", "/help/index.html" and "/index.html". For "/" the
    // first is skipped below, as it names no file.
    const std::string candidates[] = {
        path,
        trimmed + ".html",
        (trimmed == "/" ? std::string() : trimmed) + "/index.html",
        "/index.html",
    };
    for (const auto& candidate : candidates)
        if (candidate != "/" && exists(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace corvani
