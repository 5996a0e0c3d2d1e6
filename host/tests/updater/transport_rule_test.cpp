#include <gtest/gtest.h>

#include "core/transport_rule.h"

namespace corvani {
namespace {

TEST(TransportRule, PlainHttpOnlyToLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://updates.example.org/corvani", true},
        {"HTTPS://updates.example.org/corvani", true},
        {"https://10.0.0.5:8443/corvani", true},
        {"http://127.0.0.1:47300/releases/corvani", true},
        {"http://127.255.0.9/corvani", true},
        {"HTTP://LOCALHOST:8080/corvani", true},
        {"http://localhost", true},
        {"http://[::1]:47300/corvani", true},
        {"http://127.0.0.1?x=1", true},
        {"http://updates.example.org/corvani", false},
        {"http://10.0.0.5:47300/corvani", false},
        {"http://128.0.0.1/corvani", false},
        {"http://127.0.0.256/corvani", false},
        {"http://127.1/corvani", false},                  // shorthand forms are not recognised
        {"http://0177.0.0.1/corvani", false},
        {"http://127.0.0.1.example.org/corvani", false},
        {"http://localhost.example.org/corvani", false},
        {"http://[::2]/corvani", false},
        {"http://[::1]x.example.org/corvani", false},
        {"http://127.0.0.1@updates.example.org/corvani", false},  // the host is the part after '@'
        {"http://127.0.0.1:80@updates.example.org/", false},
        {"http:///corvani", false},
        {"ftp://127.0.0.1/corvani", false},
        {"https://", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(transportAllowed(c.url), c.allowed);
    }
}

TEST(TransportRule, RecognisesLoopbackHostsAsQtNamesThem) {
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1", "[::1]"}) {
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    }
    for (const char* host : {"", "example.org", "127.0.0", "127.0.0.1.", "::ffff:127.0.0.1", "0.0.0.0", "[::1"}) {
        EXPECT_FALSE(isLoopbackHost(host)) << host;
    }
}

}  // namespace
}  // namespace corvani
