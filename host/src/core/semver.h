#pragma once
// Semantic versions (semver 2.0.0): MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]. Build metadata is kept
// but plays no part in precedence. A leading "v" ("v1.2.3") is tolerated because release tooling
// often writes versions that way.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvani {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release
    std::string build;                    // metadata after '+', ignored for precedence

    static std::optional<SemVer> parse(std::string_view text);
};

// Precedence order: core numbers, then a release above any of its pre-releases, then the
// pre-release identifiers one by one (numeric ones numerically and below alphanumeric ones,
// alphanumeric ones in ASCII order, a shorter list below a longer one with the same beginning).
std::strong_ordering comparePrecedence(const SemVer& a, const SemVer& b);

inline bool isNewer(const SemVer& candidate, const SemVer& current) {
    return comparePrecedence(candidate, current) == std::strong_ordering::greater;
}

}  // namespace corvani
