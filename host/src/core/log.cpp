#include "core/log.h"

#include "core/log_privacy.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace corvani::log {
namespace {

std::mutex streamLock;
FileSink fileSink;  // under streamLock

// Set while this thread is in the sink: a line the sink itself causes (a library's warning) goes to
// the stream only, instead of waiting for the lock this thread holds.
thread_local bool inSink = false;

void writeLine(std::FILE* stream, std::string_view line) {
    std::string shown = logPrivacy::shown(line);
    shown += '\n';
    if (inSink) {
        std::fwrite(shown.data(), 1, shown.size(), stream);
        return;
    }
    std::lock_guard guard(streamLock);
    std::fwrite(shown.data(), 1, shown.size(), stream);
    std::fflush(stream);
    if (fileSink) {
        inSink = true;
        fileSink(line);
        inSink = false;
    }
}

void writeTagged(std::FILE* stream, std::string_view tag, std::string_view message) {
    std::string line;
    line.reserve(tag.size() + message.size() + 1);
    line.append(tag).append(" ").append(message);
    writeLine(stream, line);
}

std::string joined(std::string_view message, std::string_view detail) {
    std::string text(message);
    text.append(": ").append(detail);
    return text;
}

}  // namespace

void debug(std::string_view message) { writeTagged(stdout, "[DEBUG]", message); }
void warn(std::string_view message) { writeTagged(stderr, "[WARN]", message); }
void error(std::string_view message) { writeTagged(stderr, "[ERROR]", message); }
void warn(std::string_view message, std::string_view detail) { warn(joined(message, detail)); }
void error(std::string_view message, std::string_view detail) { error(joined(message, detail)); }
void passThrough(std::string_view line) { writeLine(stderr, logPrivacy::quotedAsPersonal(line)); }

std::string personal(std::string_view text) { return logPrivacy::personal(text); }

void setFileSink(FileSink sink) {
    std::lock_guard guard(streamLock);
    fileSink = std::move(sink);
}

}  // namespace corvani::log
