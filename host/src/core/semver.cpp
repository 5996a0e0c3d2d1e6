/*
 * Parses semantic versions strictly and orders them. SemVer::parse cuts the text from the back,
 * first the build metadata, then the pre-release, and requires exactly three numbers in what
 * remains; any bad piece makes the whole parse fail. comparePrecedence relies on the checks made
 * there, above all on numeric pre-release identifiers having no leading zeros.
 */
#include "core/semver.h"

#include <algorithm>

namespace corvani {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifierChar(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }

// A numeric part: digits only, no leading zero (except "0" itself), fits in 64 bits.
std::optional<std::uint64_t> parseNumber(std::string_view s) {
    if (s.empty() || !allDigits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so `value` never wraps. At 1844674407370955161 a next digit 5
        // gives exactly UINT64_MAX and passes, while 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Keeps empty parts, so "1..2" gives "1", "" and "2", and an empty text gives one empty part. The
// callers rely on this to refuse stray dots. The parts are views into `s` and must not outlive its
// characters.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = s.find(separator, start);
        parts.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

// The flag is set for pre-release identifiers and clear for build metadata: "01" is refused in the
// first and allowed in the second. "01a" passes in both, as it is not a number.
bool validIdentifiers(const std::vector<std::string_view>& identifiers, bool numericNeedsNoLeadingZero) {
    for (std::string_view id : identifiers) {
        if (id.empty() || !std::all_of(id.begin(), id.end(), isIdentifierChar)) return false;
        if (numericNeedsNoLeadingZero && allDigits(id) && id.size() > 1 && id[0] == '0') return false;
    }
    return true;
}

// Both identifiers must be non-empty and already validated. "9" sorts below "10" by length, where
// plain text order would put it above.
std::strong_ordering compareIdentifier(const std::string& a, const std::string& b) {
    const bool aNumeric = allDigits(a);
    const bool bNumeric = allDigits(b);
    if (aNumeric && bNumeric) {
        // No leading zeros, so a longer number is a larger one; this also covers numbers past 64 bits.
        if (a.size() != b.size()) return a.size() <=> b.size();
        // With equal lengths, text order of digits is also numeric order.
        return a.compare(b) <=> 0;
    }
    if (aNumeric) return std::strong_ordering::less;
    if (bNumeric) return std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    // Drops one lowercase "v" only; "vv1.2.3" and "V1.2.3" fail later as numbers.
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);

    SemVer version;
    // Must come before the search for '-', because build metadata may contain hyphens: "1.0.0+a-b"
    // has no pre-release. A second '+' lands in the build text and is refused there.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        const std::string_view build = text.substr(plus + 1);
        if (!validIdentifiers(split(build, '.'), false)) return std::nullopt;
        version.build = std::string(build);
        text = text.substr(0, plus);
    }
    // Only the first hyphen separates; "1.0.0-x-y.2" has the identifiers "x-y" and "2".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        const auto identifiers = split(text.substr(dash + 1), '.');
        if (!validIdentifiers(identifiers, true)) return std::nullopt;
        for (std::string_view id : identifiers) version.prerelease.emplace_back(id);
        text = text.substr(0, dash);
    }

    const auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    const auto major = parseNumber(core[0]);
    const auto minor = parseNumber(core[1]);
    const auto patch = parseNumber(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

std::strong_ordering comparePrecedence(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;

    // At least one side is a release. Two releases are equal, otherwise the release wins: 1.0.0 is
    // above 1.0.0-rc.1.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        return b.prerelease.size() == a.prerelease.size() ? std::strong_ordering::equal
               : a.prerelease.empty()                     ? std::strong_ordering::greater
                                                          : std::strong_ordering::less;
    }
    const std::size_t common = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (auto c = compareIdentifier(a.prerelease[i], b.prerelease[i]); c != 0) return c;
    }
    // All shared identifiers are equal, so the longer list wins: 1.0.0-alpha.1 is above
    // 1.0.0-alpha.
    return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace corvani
