#pragma once
// Helpers shared by the updater tests and the benchmark: temporary folders, files, Base64 and
// signatures made by the minisign command with the fixture keys.
#include <filesystem>
#include <string>
#include <string_view>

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

}  // namespace corvani::testing
