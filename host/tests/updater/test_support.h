#pragma once
// Helpers shared by the updater tests and the benchmark: temporary folders, files, Base64 and
// signatures made by the minisign command with the fixture keys.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvani::testing {

// A folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);
std::string base64(std::string_view bytes);

// Path of a fixture key file, e.g. fixtureKey("test.pub").
std::filesystem::path fixtureKey(const std::string& name);

// Signs `file` with the fixture secret key `keyName` ("test" or "other") and returns the signature
// file's text. `legacy` asks for the plain Ed25519 form instead of the prehashed one.
std::string minisignSign(const std::filesystem::path& file, const std::string& keyName, bool legacy = false,
                         const std::string& trustedComment = "timestamp:1700000000\tfile:package");

// Signs `bytes` (written to a scratch file) and returns Base64 of the signature text, as a manifest
// carries it.
std::string signatureBase64For(std::string_view bytes, const std::string& keyName, bool legacy = false);

// --- ELF images for the version note ---

// One note record: header, owner name (with its NUL) and `desc` as given, each padded to `alignment`.
std::string elfNote(std::string_view owner, std::uint32_t type, std::string_view desc, std::size_t alignment = 4);
// The version note a build links in, for `version`.
std::string versionNote(std::string_view version);

struct NoteSegment {
    std::string notes;
    std::uint64_t alignment = 4;
};

// A 64-bit little-endian ELF executable whose program headers list one PT_NOTE segment per entry,
// padded with filler bytes to `size` when that is larger. Its machine is "none", so the system
// refuses to start it: a test that re-executes an installed image gets an error, not a new program.
std::string elfImage(const std::vector<NoteSegment>& segments, std::size_t size = 0);

// An update package of `size` bytes carrying the version note of `version`.
std::string packageWithVersion(std::string_view version, std::size_t size = 1000);

// Writes `value` little-endian into `bytes` at `offset`, `width` bytes wide.
void putLe(std::string& bytes, std::size_t offset, std::uint64_t value, std::size_t width);

}  // namespace corvani::testing
