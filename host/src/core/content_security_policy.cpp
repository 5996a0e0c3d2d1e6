/*
 * Joins fixed directives with two variable lists, the script hashes and the origins the page may
 * connect to, into one policy string.
 */
#include "core/content_security_policy.h"

namespace corvani {

std::string socketOrigin(const std::string& serviceOrigin) {
    if (serviceOrigin.rfind("https://", 0) == 0) return "wss://" + serviceOrigin.substr(8);
    if (serviceOrigin.rfind("http://", 0) == 0) return "ws://" + serviceOrigin.substr(7);
    return serviceOrigin;
}

std::string contentSecurityPolicy(const PolicySources& sources) {
    std::string scripts = "'self' 'unsafe-eval'";
    for (const auto& hash : sources.scriptHashes) scripts += " '" + hash + "'";

    // The bridge travels over the engine's in-process channel, so it needs no connect source.
    std::string connect = "'self'";
    // Empty origins are skipped, and an update origin equal to the service origin is listed once.
    for (const auto& origin : {sources.serviceOrigin, sources.updateOrigin, socketOrigin(sources.serviceOrigin)})
        if (!origin.empty() && connect.find(" " + origin) == std::string::npos) connect += " " + origin;

    return "default-src 'self'; img-src 'self' blob:; script-src " + scripts +
           "; style-src 'self' 'unsafe-inline'; font-src 'self' data:; connect-src " + connect;
}

}  // namespace corvani
