// The version a package carries: read from real linked programs and from hand-made images, and the
// rule that decides whether it may be installed.
#include <gtest/gtest.h>

#include <functional>

#include "core/program_version.h"
#include "test_support.h"

namespace corvani {
namespace {

using namespace corvani::testing;

std::span<const std::uint8_t> bytes(const std::string& image) {
    return {reinterpret_cast<const std::uint8_t*>(image.data()), image.size()};
}

// This test program is linked with the version note of "2.3.4-rc.1+build.5", as every host build is
// with its own; the build also leaves a stripped copy beside it.
TEST(ProgramVersion, ReadsTheNoteOfARealProgramStrippedOrNot) {
    for (const std::string& path : {std::string("/proc/self/exe"), std::string(CORVANI_STRIPPED_SELF)}) {
        SCOPED_TRACE(path);
        const std::string image = readFile(path);
        std::string error;
        EXPECT_EQ(readEmbeddedVersion(bytes(image), &error), "2.3.4-rc.1+build.5") << error;
    }
}

TEST(ProgramVersion, ReadsOnlyOneWellFormedVersionNote) {
    const std::string buildId = elfNote("GNU", 3, std::string(20, '\x11'));
    struct Case {
        const char* name;
        std::function<std::string()> image;
        const char* versionOrError;  // the version read, or a piece of the error
        bool found;
    };
    const Case cases[] = {
        {"beside other notes", [&] { return elfImage({{buildId + versionNote("1.0.2")}}); }, "1.0.2", true},
        {"in a later segment", [&] { return elfImage({{buildId}, {versionNote("1.0.2")}}); }, "1.0.2", true},
        {"after an 8-byte aligned note", [&] {
             return elfImage({{elfNote("GNU", 5, std::string(16, '\x01'), 8) + elfNote("Corvani", 1, std::string("1.0.2\0", 6), 8), 8}});
         }, "1.0.2", true},
        {"position-independent", [&] { std::string i = elfImage({{versionNote("1.0.2")}}); putLe(i, 16, 3, 2); return i; },
         "1.0.2", true},
        {"not ELF", [] { return std::string("#!/bin/sh\necho corvani 1.0.2\n"); }, "not an ELF program", false},
        {"empty", [] { return std::string(); }, "not an ELF program", false},
        {"header cut short", [&] { return elfImage({{versionNote("1.0.2")}}).substr(0, 40); }, "not an ELF program", false},
        {"32-bit", [&] { std::string i = elfImage({{versionNote("1.0.2")}}); i[4] = 1; return i; }, "64-bit", false},
        {"big-endian", [&] { std::string i = elfImage({{versionNote("1.0.2")}}); i[5] = 2; return i; }, "64-bit", false},
        {"relocatable object", [&] { std::string i = elfImage({{versionNote("1.0.2")}}); putLe(i, 16, 1, 2); return i; },
         "not an executable", false},
        {"no note at all", [] { return elfImage({}); }, "no version note", false},
        {"only other owners' notes", [&] { return elfImage({{buildId + elfNote("Corvanix", 1, std::string("1.0.2\0", 6))}}); },
         "no version note", false},
        {"our owner, another type", [&] { return elfImage({{elfNote("Corvani", 2, std::string("1.0.2\0", 6))}}); },
         "no version note", false},
        {"two version notes", [&] { return elfImage({{versionNote("1.0.2") + versionNote("1.0.2")}}); },
         "more than one", false},
        {"no terminating NUL", [&] { return elfImage({{elfNote("Corvani", 1, "1.0.2")}}); }, "one version text", false},
        {"NUL inside", [&] { return elfImage({{elfNote("Corvani", 1, std::string("1.0\0.2\0", 7))}}); }, "one version text", false},
        {"empty text", [&] { return elfImage({{elfNote("Corvani", 1, std::string(1, '\0'))}}); }, "one version text", false},
        {"note longer than its segment", [&] {
             std::string i = elfImage({{versionNote("1.0.2")}});
             putLe(i, 64 + 32, 16, 8);  // the segment ends inside the note
             return i;
         }, "past its segment", false},
        {"description size beyond the file", [&] {
             std::string notes = versionNote("1.0.2");
             putLe(notes, 4, 0xfffffff0u, 4);
             return elfImage({{notes}});
         }, "past its segment", false},
        {"segment outside the file", [&] {
             std::string i = elfImage({{versionNote("1.0.2")}});
             putLe(i, 64 + 8, 0xffffffffffffff00ull, 8);
             return i;
         }, "outside the file", false},
        {"program headers beyond the file", [&] { std::string i = elfImage({{versionNote("1.0.2")}}); putLe(i, 56, 900, 2); return i; },
         "program headers", false},
        {"program headers too small", [&] { std::string i = elfImage({{versionNote("1.0.2")}}); putLe(i, 54, 32, 2); return i; },
         "program headers", false},
        {"extended header count", [&] { std::string i = elfImage({{versionNote("1.0.2")}}); putLe(i, 56, 0xffff, 2); return i; },
         "program headers", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = c.image();
        std::string error;
        const auto version = readEmbeddedVersion(bytes(image), &error);
        if (c.found) {
            EXPECT_EQ(version, c.versionOrError) << error;
        } else {
            EXPECT_FALSE(version) << *version;
            EXPECT_NE(error.find(c.versionOrError), std::string::npos) << error;
        }
    }
}

TEST(ProgramVersion, AcceptsOnlyTheAnnouncedVersionWhenItIsNewer) {
    struct Case {
        const char* carried;  // nullptr: a package without a version note
        const char* announced;
        const char* current;
        const char* error;    // nullptr: accepted
    };
    const Case cases[] = {
        {"1.0.2", "1.0.2", "1.0.1", nullptr},
        {"1.0.2", "v1.0.2", "1.0.1", nullptr},
        {"2.0.0-rc.1", "2.0.0-rc.1", "1.9.9", nullptr},
        {"1.0.2+build.7", "1.0.2+build.7", "1.0.1", nullptr},
        {"1.0.1", "1.0.2", "1.0.1", "not the announced 1.0.2"},  // the running build under a newer name
        {"1.0.0", "1.0.2", "1.0.1", "not the announced 1.0.2"},  // an older build under a newer name
        {"1.0.3", "1.0.2", "1.0.1", "not the announced 1.0.2"},
        {"1.0.2-rc.1", "1.0.2", "1.0.1", "not the announced"},
        {"1.0.2+build.8", "1.0.2+build.7", "1.0.1", "not the announced"},
        {"1.0.1", "1.0.1", "1.0.1", "not newer than the running 1.0.1"},
        {"1.0.0", "1.0.0", "1.0.1", "not newer than the running 1.0.1"},
        {"1.0.1+rebuilt", "1.0.1+rebuilt", "1.0.1", "not newer"},
        {"one point two", "1.0.2", "1.0.1", "not a semantic version"},
        {"1.0.2", "latest", "1.0.1", "not a semantic version"},
        {nullptr, "1.0.2", "1.0.1", "no version note"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.carried ? c.carried : "(none)") + " / " + c.announced + " / " + c.current);
        const std::string image = c.carried ? packageWithVersion(c.carried) : elfImage({});
        std::string error;
        const bool accepted = acceptPackageVersion(bytes(image), c.announced, c.current, &error);
        if (!c.error) {
            EXPECT_TRUE(accepted) << error;
        } else {
            EXPECT_FALSE(accepted);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace corvani
