/*
 * Finds the place for the host's head elements with a light text scan instead of an HTML parser,
 * then splices them in. findTag() locates an opening tag outside comments, afterTag() steps past
 * its end, and headInsertionPoint() chooses among the results.
 */
#include "core/html_head.h"

#include <algorithm>
#include <cctype>

namespace corvani {
namespace {

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Only the text is lower-cased, so the prefix must already be lower case. The offset must not
// exceed the text size, or the unsigned subtraction wraps.
bool startsWithNoCase(std::string_view text, std::size_t at, std::string_view prefix) {
    if (text.size() - at < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[at + i]) != prefix[i]) return false;
    return true;
}

// Offset of the first tag `<name` (followed by a blank, `>` or `/`), or npos.
std::size_t findTag(std::string_view html, std::string_view name) {
    for (std::size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at + 1)) {
        if (html.compare(at, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", at + 4);
            // An unclosed comment swallows the rest of the page, so no tag can follow.
            if (end == std::string_view::npos) return std::string_view::npos;
            // Stops on the comment's closing ">"; the loop step then searches from the next
            // character.
            at = end + 2;
            continue;
        }
        if (!startsWithNoCase(html, at + 1, name)) continue;
        const std::size_t next = at + 1 + name.size();
        if (next >= html.size()) return std::string_view::npos;
        const char c = html[next];
        // Without this check "<header>" would pass for "<head>".
        if (c == '>' || c == '/' || std::isspace(static_cast<unsigned char>(c))) return at;
    }
    return std::string_view::npos;
}

// Offset just after the tag that starts at `at` (its closing `>`), or npos.
std::size_t afterTag(std::string_view html, std::size_t at) {
    const std::size_t end = html.find('>', at);
    return end == std::string_view::npos ? std::string_view::npos : end + 1;
}

}  // namespace

std::size_t headInsertionPoint(std::string_view html) {
    // npos is the largest size, so the std::min() at the end ignores a missing script tag.
    std::size_t point = std::string_view::npos;
    // The innermost anchor wins: "<!DOCTYPE html><html><head>" gives 27, just after the head tag.
    // A tag that is absent or never closed falls through to the next.
    for (std::string_view tag : {std::string_view("head"), std::string_view("html"), std::string_view("!doctype")}) {
        const std::size_t at = findTag(html, tag);
        if (at != std::string_view::npos) {
            point = afterTag(html, at);
            if (point != std::string_view::npos) break;
        }
    }
    // With no anchor the elements go first, but behind a UTF-8 byte order mark, which has to stay
    // at the very start.
    if (point == std::string_view::npos) point = html.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // A script written before the head (or a page without one) must still come after the policy.
    return std::min(point, findTag(html, "script"));
}

std::string withHeadElements(std::string_view html, std::string_view elements) {
    const std::size_t point = headInsertionPoint(html);
    std::string out;
    out.reserve(html.size() + elements.size());
    out.append(html.substr(0, point));
    out.append(elements);
    out.append(html.substr(point));
    return out;
}

}  // namespace corvani
