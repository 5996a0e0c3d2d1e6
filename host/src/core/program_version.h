#pragma once
// The version a program carries inside its own file, read from an update package without running it.
//
// Every build of the host links one ELF note (see host/src/updater/version_note.cpp.in): owner
// "Corvani", type 1, description the version text with a terminating NUL. The linker places it in a
// PT_NOTE segment beside the build id, where `strip` leaves it, and `readelf -n` shows it. It is read
// through the program headers, the way the loader sees the file, so a section table that was removed or
// rewritten changes nothing. Only 64-bit little-endian images are read, the kind this host runs as.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvani {

inline constexpr char kVersionNoteOwner[] = "Corvani";
inline constexpr std::uint32_t kVersionNoteType = 1;

// The version text of the one version note of `image`, or nothing with `error` when the bytes are not
// such a program, carry no version note, more than one, or a malformed one.
std::optional<std::string> readEmbeddedVersion(std::span<const std::uint8_t> image, std::string* error = nullptr);

// Rollback protection: a package may be installed only when the version it carries is the one the
// manifest announced (as a semantic version, build metadata included) and newer than the running
// one. False with `error` otherwise.
bool acceptPackageVersion(std::span<const std::uint8_t> image, std::string_view announcedVersion,
                          std::string_view currentVersion, std::string* error = nullptr);

}  // namespace corvani
