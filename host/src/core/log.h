#pragma once
// Host log lines: "[LEVEL] message", "[DEBUG]" to standard output, "[WARN]"/"[ERROR]" to standard
// error. No time stamps, no log file. A line that cannot be written is dropped silently.
#include <string_view>

namespace corvani::log {

void debug(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);

// "message: detail" for failures that carry the error's own description.
void warn(std::string_view message, std::string_view detail);
void error(std::string_view message, std::string_view detail);

}  // namespace corvani::log
