/*
 * Builds each line in full, then writes and flushes it under one lock, so that lines from
 * different threads never mix.
 */
#include "core/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace corvani::log {
namespace {

// Shared by both streams, so output and error lines stay whole even when they go to the same
// terminal.
std::mutex streamLock;

void writeLine(std::FILE* stream, std::string_view tag, std::string_view message) {
    std::string line;
    // The 2 is for the blank and the line break.
    line.reserve(tag.size() + message.size() + 2);
    line.append(tag).append(" ").append(message).append("\n");
    std::lock_guard guard(streamLock);
    std::fwrite(line.data(), 1, line.size(), stream);
    // Standard output is usually buffered when piped; flushing shows each line at once.
    std::fflush(stream);
}

std::string joined(std::string_view message, std::string_view detail) {
    std::string text(message);
    text.append(": ").append(detail);
    return text;
}

}  // namespace

void debug(std::string_view message) { writeLine(stdout, "[DEBUG]", message); }
void warn(std::string_view message) { writeLine(stderr, "[WARN]", message); }
void error(std::string_view message) { writeLine(stderr, "[ERROR]", message); }
// Passes one argument on, which picks the single-message overload above.
void warn(std::string_view message, std::string_view detail) { warn(joined(message, detail)); }
void error(std::string_view message, std::string_view detail) { error(joined(message, detail)); }

}  // namespace corvani::log
