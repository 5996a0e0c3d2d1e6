// Where the host's charset and policy elements go in a page: inside the head, after the doctype,
// before any script.
#include "core/html_head.h"

#include <gtest/gtest.h>

namespace corvani {
namespace {

struct Case {
    const char* name;
    const char* html;
    const char* expected;
};

class HeadElements : public ::testing::TestWithParam<Case> {};

TEST_P(HeadElements, GoInsideTheHeadAfterTheDoctypeAndBeforeAnyScript) {
    EXPECT_EQ(withHeadElements(GetParam().html, "[M]"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, HeadElements,
    ::testing::Values(
        Case{"PrintedFrame", "<!DOCTYPE html>\n<html><head><style>td{}</style></head><body>x</body></html>",
             "<!DOCTYPE html>\n<html><head>[M]<style>td{}</style></head><body>x</body></html>"},
        Case{"HeadWithAttributes", "<!doctype html><HTML lang=zh><HEAD data-x=\"1\"><script src=a.js></script>",
             "<!doctype html><HTML lang=zh><HEAD data-x=\"1\">[M]<script src=a.js></script>"},
        Case{"NoHead", "<!DOCTYPE html><html><body>x</body></html>", "<!DOCTYPE html><html>[M]<body>x</body></html>"},
        Case{"DoctypeOnly", "<!DOCTYPE html><p>x</p>", "<!DOCTYPE html>[M]<p>x</p>"},
        Case{"Fragment", "<p>x</p>", "[M]<p>x</p>"},
        Case{"ByteOrderMark", "\xEF\xBB\xBF<p>x</p>", "\xEF\xBB\xBF[M]<p>x</p>"},
        Case{"ScriptBeforeHead", "<!DOCTYPE html><html><script>1</script><head></head>",
             "<!DOCTYPE html><html>[M]<script>1</script><head></head>"},
        Case{"HeaderIsNotHead", "<!DOCTYPE html><html><body><header>h</header><head>",
             "<!DOCTYPE html><html><body><header>h</header><head>[M]"},
        Case{"CommentedHeadIgnored", "<!DOCTYPE html><!-- <head> --><html><head></head>",
             "<!DOCTYPE html><!-- <head> --><html><head>[M]</head>"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvani
