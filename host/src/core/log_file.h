#pragma once
// The console's log file: every line its streams get, each behind the local time it was written,
// in a folder of the data folder, rotated so that it never takes more than a few megabytes:
// "corvani.log" is the current file, "corvani.log.1" the one before it and so on; when the current
// file would pass its size, the oldest goes, the others move up one and a new current file begins.
// Only the console that holds the single-instance lock rotates; a later start that hands over to it
// adds its few lines to the current file as they are.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvani {

// A wall-clock time as the workstation shows it.
struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    int utcOffsetMinutes = 0;
};

// "2027-01-04 20:35:07.123 +08:00 " followed by `line`.
std::string stampedLine(const LocalTime& time, std::string_view line);

class RotatingLogFile {
public:
    static constexpr std::uintmax_t kFileBytes = 1024 * 1024;
    static constexpr int kFiles = 5;
    // Longer lines are cut (at a character's boundary) and end in "…".
    static constexpr std::size_t kLineBytes = 16 * 1024;

    RotatingLogFile(std::filesystem::path file, bool rotates, std::uintmax_t fileBytes = kFileBytes, int files = kFiles);
    ~RotatingLogFile();
    RotatingLogFile(const RotatingLogFile&) = delete;
    RotatingLogFile& operator=(const RotatingLogFile&) = delete;

    // Appends `line` and a line break. False when it could not be written: the line is dropped.
    bool append(std::string_view line);

    // The file `generation` steps back: 0 the current one.
    std::filesystem::path generation(int generation) const;

private:
    bool open();
    void rotate();

    std::filesystem::path file_;
    bool rotates_;
    std::uintmax_t fileBytes_;
    int files_;
    std::FILE* out_ = nullptr;
};

}  // namespace corvani
