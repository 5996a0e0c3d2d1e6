#pragma once
// Which addresses the updater may reach over plain http. Everything outside this machine must be
// reached over https; plain http stays for loopback, where a development or test server runs and no
// certificate could be trusted. The same rule is enforced for the configured origins when the build
// is configured (cmake/CorvaniOriginCheck.cmake).
#include <string_view>

namespace corvani {

// "localhost" (any case), a dotted-quad IPv4 address in 127.0.0.0/8, or "::1" (with or without
// brackets). Other spellings of loopback addresses are not recognised and so count as remote.
bool isLoopbackHost(std::string_view host);

// For an absolute address: true for https, and for http when its host is loopback. False for plain
// http to any other host, for an http address whose authority carries user information (a classic way
// of disguising the real host), and for anything that is not an http(s) address.
bool transportAllowed(std::string_view url);

}  // namespace corvani
