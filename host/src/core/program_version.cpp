/*
 * Reads the version a program carries out of its raw ELF bytes and decides whether an update
 * package may replace the running version. readEmbeddedVersion checks the file header, walks the
 * program headers and hands each note segment to collectVersionNotes, which adds what it finds to
 * one shared list; that list must end up with exactly one entry. acceptPackageVersion then
 * compares this version with the announced and the running one. Offsets and sizes taken from the
 * file are checked with `within` before the bytes they point at are read.
 */
#include "core/program_version.h"

#include <cstring>
#include <vector>

#include "core/semver.h"

namespace corvani {
namespace {

// ELF64 layout: the offsets of the fields read here.
constexpr std::size_t kElfHeaderSize = 64;
// The least size a program header entry may have: the fields read below end at byte 56 (alignment,
// 8 bytes at offset 48).
constexpr std::size_t kProgramHeaderSize = 56;
constexpr std::uint8_t kElfClass64 = 2;
constexpr std::uint8_t kElfDataLittleEndian = 1;
constexpr std::uint16_t kTypeExecutable = 2;
constexpr std::uint16_t kTypeSharedObject = 3;  // position-independent executables
// In ELF this count means that the real number is stored elsewhere, in a section header. Such
// files are refused, since section headers are not read here.
constexpr std::uint16_t kExtendedProgramHeaderCount = 0xffff;
constexpr std::uint32_t kProgramNote = 4;
constexpr std::size_t kNoteHeaderSize = 12;

// Returns false so that bool functions can end with `return fail(...)`. Functions returning an
// optional call it and then return nullopt themselves.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Little-endian reads; the caller has checked the bounds.
std::uint64_t readLe(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    // Starts at the highest byte, so each earlier byte shifts it up: bytes 02 01 give 0x01, then
    // 0x0102.
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
    return value;
}
std::uint16_t u16(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(readLe(bytes, offset, 2));
}
std::uint32_t u32(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(readLe(bytes, offset, 4));
}
std::uint64_t u64(std::span<const std::uint8_t> bytes, std::size_t offset) { return readLe(bytes, offset, 8); }

// True when [offset, offset + length) lies inside `size`, without overflowing.
bool within(std::uint64_t offset, std::uint64_t length, std::size_t size) {
    // The first test keeps `size - offset` from wrapping. Adding offset and length instead could
    // wrap for huge values from the file and look small.
    return offset <= size && length <= size - offset;
}

// Rounds up to a multiple of `alignment`, which must not be 0: 20 stays 20 for 4 and becomes 24
// for 8.
std::uint64_t alignUp(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Walks the notes of one PT_NOTE segment and collects the version notes. Notes are aligned to 4
// bytes, or to 8 in segments that say so (as the loader reads them).
bool collectVersionNotes(std::span<const std::uint8_t> segment, std::uint64_t alignment,
                         std::vector<std::string>& versions, std::string* error) {
    std::uint64_t offset = 0;
    // `offset` never exceeds the segment size here, so the subtraction cannot wrap. A tail shorter
    // than a note header is ignored.
    while (segment.size() - offset >= kNoteHeaderSize) {
        const std::uint32_t nameSize = u32(segment, offset);
        const std::uint32_t descSize = u32(segment, offset + 4);
        const std::uint32_t type = u32(segment, offset + 8);
        // The sum is done in 64 bits, so a 32-bit size from the file cannot overflow it. With an
        // 8-byte name in the first note the name ends at 20, and the description starts at 20 for
        // alignment 4 or at 24 for alignment 8.
        const std::uint64_t descOffset = alignUp(offset + kNoteHeaderSize + nameSize, alignment);
        if (!within(offset + kNoteHeaderSize, nameSize, segment.size()) ||
            !within(descOffset, descSize, segment.size())) {
            return fail(error, "a note of the program runs past its segment");
        }
        const auto name = segment.subspan(offset + kNoteHeaderSize, nameSize);
        // The owner's size includes its terminating NUL, so "Corvani" counts 8 bytes. The size is
        // compared first, which keeps memcmp within both buffers. Notes of other owners or types
        // are skipped.
        if (nameSize == sizeof kVersionNoteOwner && std::memcmp(name.data(), kVersionNoteOwner, nameSize) == 0 &&
            type == kVersionNoteType) {
            const auto desc = segment.subspan(descOffset, descSize);
            const char* text = reinterpret_cast<const char*>(desc.data());
            // The order matters: the size test comes before back(), and the final NUL is confirmed
            // before strlen relies on it. The strlen comparison refuses a NUL inside the text, and
            // a lone NUL fails the size test.
            if (descSize < 2 || desc.back() != 0 || std::strlen(text) != descSize - 1) {
                return fail(error, "the program's version note does not hold one version text");
            }
            versions.emplace_back(text, descSize - 1);
        }
        offset = alignUp(descOffset + descSize, alignment);
        // Padding after the last note may carry the offset past the end, where the subtraction in
        // the loop condition would wrap to a huge number.
        if (offset >= segment.size()) break;
    }
    return true;
}

}  // namespace

std::optional<std::string> readEmbeddedVersion(std::span<const std::uint8_t> image, std::string* error) {
    // The size test comes first; it covers all fixed header fields read below, the last of which
    // ends at byte 58.
    if (image.size() < kElfHeaderSize || image[0] != 0x7f || image[1] != 'E' || image[2] != 'L' || image[3] != 'F') {
        fail(error, "the package is not an ELF program");
        return std::nullopt;
    }
    if (image[4] != kElfClass64 || image[5] != kElfDataLittleEndian) {
        fail(error, "the package is not a 64-bit little-endian ELF program");
        return std::nullopt;
    }
    const std::uint16_t type = u16(image, 16);
    if (type != kTypeExecutable && type != kTypeSharedObject) {
        fail(error, "the package is an ELF file but not an executable");
        return std::nullopt;
    }
    const std::uint64_t headersOffset = u64(image, 32);
    const std::uint16_t headerSize = u16(image, 54);
    const std::uint16_t headerCount = u16(image, 56);
    // A count of 0 passes with any entry size, and the image then fails for having no version
    // note. The product of two 16-bit values fits easily in 64 bits.
    if (headerCount == kExtendedProgramHeaderCount || (headerCount > 0 && headerSize < kProgramHeaderSize) ||
        !within(headersOffset, std::uint64_t{headerCount} * headerSize, image.size())) {
        fail(error, "the package's program headers are malformed");
        return std::nullopt;
    }

    std::vector<std::string> versions;
    for (std::uint16_t i = 0; i < headerCount; ++i) {
        // Steps by the entry size the file states, which may be larger than 56.
        const std::uint64_t header = headersOffset + std::uint64_t{i} * headerSize;
        if (u32(image, header) != kProgramNote) continue;
        const std::uint64_t offset = u64(image, header + 8);
        const std::uint64_t size = u64(image, header + 32);
        // Any value other than 8 counts as 4, so an alignment of 0 in the file never reaches the
        // division in alignUp.
        const std::uint64_t alignment = u64(image, header + 48) == 8 ? 8 : 4;
        if (!within(offset, size, image.size())) {
            fail(error, "a note segment of the package lies outside the file");
            return std::nullopt;
        }
        // The same list is passed for each segment, so notes spread over several segments are
        // counted together.
        if (!collectVersionNotes(image.subspan(offset, size), alignment, versions, error)) return std::nullopt;
    }
    if (versions.empty()) {
        fail(error, "the package carries no version note");
        return std::nullopt;
    }
    // Two notes are refused even when their texts are equal.
    if (versions.size() > 1) {
        fail(error, "the package carries more than one version note");
        return std::nullopt;
    }
    return versions.front();
}

bool acceptPackageVersion(std::span<const std::uint8_t> image, std::string_view announcedVersion,
                          std::string_view currentVersion, std::string* error) {
    // On failure the reader has already filled in `error`, so the next line only returns.
    const auto embedded = readEmbeddedVersion(image, error);
    if (!embedded) return false;
    const auto carried = SemVer::parse(*embedded);
    if (!carried) return fail(error, "the package's version \"" + *embedded + "\" is not a semantic version");
    const auto announced = SemVer::parse(announcedVersion);
    if (!announced) {
        return fail(error, "the announced version \"" + std::string(announcedVersion) + "\" is not a semantic version");
    }
    const auto current = SemVer::parse(currentVersion);
    if (!current) {
        return fail(error, "the current version \"" + std::string(currentVersion) + "\" is not a semantic version");
    }
    // Build metadata plays no part in precedence, but a package built as "1.0.2+b" is not the "1.0.2+a"
    // the manifest names.
    if (comparePrecedence(*carried, *announced) != 0 || carried->build != announced->build) {
        return fail(error, "the package is version " + *embedded + ", not the announced " + std::string(announcedVersion));
    }
    // Equal precedence is not newer: with 1.0.2 running, a package carrying 1.0.2+b is refused
    // here even if the manifest announced exactly that.
    if (!isNewer(*carried, *current)) {
        return fail(error, "the package's version " + *embedded + " is not newer than the running " +
                               std::string(currentVersion));
    }
    return true;
}

}  // namespace corvani
