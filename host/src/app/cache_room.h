#pragma once
// Caches on a home folder without room: Mesa's shader cache maps its files into memory, and on a
// full file system the first paint then dies with SIGBUS. Before the engine and the first graphics
// context exist, the host looks at the room left where the caches go and, below the minimum, turns
// off the caches it can: Mesa's shader cache and the engine's GPU shader cache (both through the
// environment the engine and its helpers start with); the engine's HTTP cache is in memory always.
#include <QString>

#include <cstdint>
#include <optional>

namespace corvani {

struct CacheRoom {
    static constexpr std::uint64_t kMinimumFreeBytes = 64ull * 1024 * 1024;

    QString folder;                         // the folder measured (the nearest one that exists)
    std::optional<std::uint64_t> freeBytes; // bytes available to this user; none when unreadable
    bool cachesOff = false;

    // Measures the file system of the user's cache folder.
    static CacheRoom measure();
    // The rule: caches off below the minimum; an unreadable file system leaves them on.
    static bool tooLittle(std::optional<std::uint64_t> freeBytes);

    // Sets the environment that turns the graphics caches off. Call before QApplication exists.
    void applyBeforeStart() const;
    // The "[WARN]" line, when the caches are off.
    void report() const;
};

}  // namespace corvani
