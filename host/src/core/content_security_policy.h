#pragma once
// The content security policy written into every HTML page the host serves from its embedded files.
#include <string>
#include <vector>

namespace corvani {

struct PolicySources {
    std::string serviceOrigin;  // API and download host, e.g. "https://api.example.org"
    std::string updateOrigin;   // update host
    // 'sha256-…' sources of the host's injected scripts and of the page's own inline scripts.
    std::vector<std::string> scriptHashes;
};

// The push channel's origin: the service origin with http→ws and https→wss.
std::string socketOrigin(const std::string& serviceOrigin);

// Directives in a fixed order: default-src, img-src, script-src, style-src, font-src, connect-src.
std::string contentSecurityPolicy(const PolicySources& sources);

}  // namespace corvani
