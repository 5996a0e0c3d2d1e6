#include "core/log_file.h"

#include <cstdlib>
#include <system_error>

namespace corvani {
namespace {

// Appending, and not handed to the new program image of an update's restart.
#ifdef _WIN32
constexpr const char* kAppendMode = "abN";
#else
constexpr const char* kAppendMode = "abe";
#endif

std::string cut(std::string_view line, std::size_t limit) {
    if (line.size() <= limit) return std::string(line);
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
    return std::string(line.substr(0, end)) + "…";
}

}  // namespace

std::string stampedLine(const LocalTime& t, std::string_view line) {
    const int offset = std::abs(t.utcOffsetMinutes);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d %c%02d:%02d ", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond, t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return std::string(stamp).append(line);
}

RotatingLogFile::RotatingLogFile(std::filesystem::path file, bool rotates, std::uintmax_t fileBytes, int files)
    : file_(std::move(file)), rotates_(rotates), fileBytes_(fileBytes), files_(files < 1 ? 1 : files) {}

RotatingLogFile::~RotatingLogFile() {
    if (out_) std::fclose(out_);
}

std::filesystem::path RotatingLogFile::generation(int generation) const {
    if (generation == 0) return file_;
    std::filesystem::path path = file_;
    path += "." + std::to_string(generation);
    return path;
}

bool RotatingLogFile::open() {
    if (out_) return true;
    out_ = std::fopen(file_.string().c_str(), kAppendMode);
    // Each line one write: whole on the disk also beside another process's lines.
    if (out_) std::setvbuf(out_, nullptr, _IONBF, 0);
    return out_ != nullptr;
}

void RotatingLogFile::rotate() {
    std::fclose(out_);
    out_ = nullptr;
    std::error_code ignored;
    std::filesystem::remove(generation(files_ - 1), ignored);
    for (int g = files_ - 2; g >= 0; --g) std::filesystem::rename(generation(g), generation(g + 1), ignored);
}

bool RotatingLogFile::append(std::string_view line) {
    std::string text = cut(line, std::min<std::uintmax_t>(kLineBytes, fileBytes_ > 1 ? fileBytes_ - 1 : 1));
    text += '\n';
    if (!open()) return false;
    if (rotates_) {
        // Measured on the disk, not counted: a start that handed over may have added its lines.
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(file_, error);
        if (!error && size > 0 && size + text.size() > fileBytes_) {
            rotate();
            if (!open()) return false;
        }
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), out_) == text.size();
    if (!written) std::clearerr(out_);  // a full disk: this line is lost, the next may fit
    return written;
}

}  // namespace corvani
