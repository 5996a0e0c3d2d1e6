/*
 * Decides from the text of an address alone, without resolving names, whether its transport is
 * acceptable. transportAllowed passes https at once; for http it cuts out the host and asks
 * isLoopbackHost.
 */
#include "core/transport_rule.h"

#include <cctype>
#include <string>

namespace corvani {
namespace {

// `prefix` must be in lower case, since only `text` is folded; the same holds for `b` in
// equalsNoCase.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

bool equalsNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && startsWithNoCase(a, b); }

// "127.a.b.c" with each part 0 to 255 in plain decimal digits.
bool isLoopbackIpv4(std::string_view host) {
    if (host.substr(0, 4) != "127.") return false;
    host.remove_prefix(4);
    int parts = 0;
    while (true) {
        const std::size_t dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        // The limit of three digits also keeps `value` at 999 or less.
        if (part.empty() || part.size() > 3) return false;
        int value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255) return false;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    // Three parts must follow "127.", so the short form "127.1" is refused.
    return parts == 3;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return equalsNoCase(host, "localhost") || host == "::1" || isLoopbackIpv4(host);
}

bool transportAllowed(std::string_view url) {
    if (startsWithNoCase(url, "https://")) return url.size() > 8;
    if (!startsWithNoCase(url, "http://")) return false;
    url.remove_prefix(7);
    const std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    // Must come before the cut at ':' below, which would take "localhost:1@other" for the host
    // "localhost".
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    // An IPv6 address contains colons itself, so its end is the bracket, not the first colon. Only
    // a port may follow: "[::1]x" is refused.
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos || (close + 1 < host.size() && host[close + 1] != ':')) return false;
        host = host.substr(0, close + 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return isLoopbackHost(host);
}

}  // namespace corvani
