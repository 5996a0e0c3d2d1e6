#include "test_support.h"

#include <sodium.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace corvani::testing {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvani-updater-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string base64(std::string_view bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);  // the terminating NUL
    return out;
}

std::filesystem::path fixtureKey(const std::string& name) {
    return std::filesystem::path(CORVANI_MINISIGN_FIXTURES) / name;
}

std::string minisignSign(const std::filesystem::path& file, const std::string& keyName, bool legacy,
                         const std::string& trustedComment) {
    const std::string signatureFile = file.string() + ".minisig";
    std::vector<std::string> args = {CORVANI_MINISIGN_EXECUTABLE, "-S", "-s", fixtureKey(keyName + ".key").string(),
                                     "-m", file.string(), "-x", signatureFile, "-t", trustedComment};
    if (legacy) args.insert(args.begin() + 2, "-l");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("minisign could not sign " + file.string());
    }
    return readFile(signatureFile);
}

std::string signatureBase64For(std::string_view bytes, const std::string& keyName, bool legacy) {
    TempDir scratch;
    const auto file = scratch.path() / "package";
    writeFile(file, bytes);
    return base64(minisignSign(file, keyName, legacy));
}

void putLe(std::string& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
    if (bytes.size() < offset + width) bytes.resize(offset + width, '\0');
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

namespace {
void padTo(std::string& bytes, std::size_t alignment) {
    bytes.resize((bytes.size() + alignment - 1) / alignment * alignment, '\0');
}
}  // namespace

std::string elfNote(std::string_view owner, std::uint32_t type, std::string_view desc, std::size_t alignment) {
    std::string note;
    putLe(note, 0, owner.size() + 1, 4);
    putLe(note, 4, desc.size(), 4);
    putLe(note, 8, type, 4);
    note.append(owner);
    note.push_back('\0');
    padTo(note, alignment);
    note.append(desc);
    padTo(note, alignment);
    return note;
}

std::string versionNote(std::string_view version) {
    return elfNote("Corvani", 1, std::string(version) + '\0');
}

std::string elfImage(const std::vector<NoteSegment>& segments, std::size_t size) {
    constexpr std::size_t kHeader = 64, kProgramHeader = 56;
    std::string image(kHeader, '\0');
    image.replace(0, 7, "\x7f" "ELF\x02\x01\x01");
    putLe(image, 16, 2, 2);   // executable
    putLe(image, 18, 0, 2);   // machine: none
    putLe(image, 20, 1, 4);
    putLe(image, 32, kHeader, 8);
    putLe(image, 52, kHeader, 2);
    putLe(image, 54, kProgramHeader, 2);
    putLe(image, 56, segments.size(), 2);
    putLe(image, 58, 64, 2);
    image.resize(kHeader + segments.size() * kProgramHeader, '\0');
    for (std::size_t i = 0; i < segments.size(); ++i) {
        padTo(image, 8);
        const std::size_t header = kHeader + i * kProgramHeader;
        putLe(image, header, 4, 4);  // PT_NOTE
        putLe(image, header + 4, 4, 4);
        putLe(image, header + 8, image.size(), 8);
        putLe(image, header + 32, segments[i].notes.size(), 8);
        putLe(image, header + 40, segments[i].notes.size(), 8);
        putLe(image, header + 48, segments[i].alignment, 8);
        image.append(segments[i].notes);
    }
    for (std::size_t i = 0; image.size() < size; ++i) image.push_back(static_cast<char>('a' + i % 26));
    return image;
}

std::string packageWithVersion(std::string_view version, std::size_t size) {
    return elfImage({{elfNote("GNU", 3, std::string(20, '\x5a')) + versionNote(version)}}, size);
}

}  // namespace corvani::testing
