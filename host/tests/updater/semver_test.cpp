#include <gtest/gtest.h>

#include "core/semver.h"

namespace corvani {
namespace {

TEST(SemVer, ParsesValidAndRejectsInvalidText) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"1.0.1", true},
        {"0.0.0", true},
        {"v2.3.4", true},
        {"1.0.0-alpha", true},
        {"1.0.0-alpha.1", true},
        {"1.0.0-0.3.7", true},
        {"1.0.0-x.7.z.92", true},
        {"1.0.0-x-y-z.--", true},
        {"1.0.0+20130313144700", true},
        {"1.0.0-beta+exp.sha.5114f85", true},
        {"1.0.0+21AF26D3----117B344092BD", true},
        {"18446744073709551615.0.0", true},
        {"", false},
        {"1", false},
        {"1.0", false},
        {"1.0.0.0", false},
        {"01.0.0", false},
        {"1.00.0", false},
        {"1.0.0-01", false},  // numeric pre-release identifiers carry no leading zero
        {"1.0.0-", false},
        {"1.0.0-alpha..1", false},
        {"1.0.0+", false},
        {"1.0.0+build..1", false},
        {"1.0.0-al pha", false},
        {"1.0.0-alpha_1", false},
        {" 1.0.0", false},
        {"1.0.0 ", false},
        {"-1.0.0", false},
        {"a.b.c", false},
        {"V1.0.0", false},
        {"18446744073709551616.0.0", false},  // past 64 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SemVer::parse(c.text).has_value(), c.valid) << c.text;
    }
}

TEST(SemVer, KeepsParts) {
    const auto v = SemVer::parse("1.2.3-rc.1+build.7");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->minor, 2u);
    EXPECT_EQ(v->patch, 3u);
    EXPECT_EQ(v->prerelease, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, "build.7");
}

TEST(SemVer, OrdersByPrecedence) {
    // Each version is lower than the next.
    const char* ascending[] = {
        "0.9.9",         "1.0.0-0",       "1.0.0-1",         "1.0.0-2",        "1.0.0-10",
        "1.0.0-999999999999999999999",    "1.0.0-alpha",     "1.0.0-alpha.1",  "1.0.0-alpha.beta",
        "1.0.0-beta",    "1.0.0-beta.2",  "1.0.0-beta.11",   "1.0.0-rc.1",     "1.0.0",
        "1.0.1-rc.1",    "1.0.1",         "1.0.2",           "1.0.10",         "1.1.0",
        "1.10.0",        "2.0.0",         "10.0.0",
    };
    for (std::size_t i = 0; i < std::size(ascending); ++i) {
        for (std::size_t j = 0; j < std::size(ascending); ++j) {
            const auto a = SemVer::parse(ascending[i]);
            const auto b = SemVer::parse(ascending[j]);
            ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[j];
            EXPECT_EQ(comparePrecedence(*a, *b), i <=> j) << ascending[i] << " vs " << ascending[j];
        }
    }
}

TEST(SemVer, IgnoresBuildMetadataAndPrefix) {
    struct Case {
        const char* a;
        const char* b;
    };
    const Case equal[] = {{"1.0.1+a", "1.0.1+b"}, {"1.0.1", "1.0.1+20260101"}, {"v1.0.1", "1.0.1"},
                          {"1.0.0-rc.1+x", "1.0.0-rc.1"}};
    for (const Case& c : equal) {
        EXPECT_EQ(comparePrecedence(*SemVer::parse(c.a), *SemVer::parse(c.b)), std::strong_ordering::equal)
            << c.a << " vs " << c.b;
        EXPECT_FALSE(isNewer(*SemVer::parse(c.a), *SemVer::parse(c.b)));
    }
}

}  // namespace
}  // namespace corvani
