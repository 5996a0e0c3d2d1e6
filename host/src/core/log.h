#pragma once
// Host log lines: "[LEVEL] message", "[DEBUG]" to standard output, "[WARN]"/"[ERROR]" to standard
// error, without time stamps. Every line also goes to the file sink once one is set (the log file,
// which stamps it and keeps only what may stay on disk: see log_privacy.h). A line that cannot be
// written is dropped silently.
#include <functional>
#include <string>
#include <string_view>

namespace corvani::log {

void debug(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);

// "message: detail" for failures that carry the error's own description.
void warn(std::string_view message, std::string_view detail);
void error(std::string_view message, std::string_view detail);

// A line as it is, from a library's own messages: to standard error and the file sink, which keeps
// nothing of what the message quotes.
void passThrough(std::string_view line);

// Outside text that may name a person, inside a message or detail: the streams show it, the log
// file keeps only its kind.
std::string personal(std::string_view text);

// Receives each line (without its line break, marks of personal text still in it), in the order the
// lines were written and one at a time. Set it once, early; an empty sink stops the copies.
using FileSink = std::function<void(std::string_view line)>;
void setFileSink(FileSink sink);

}  // namespace corvani::log
