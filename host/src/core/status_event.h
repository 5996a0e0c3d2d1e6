#pragma once
// Status events for the splash page: {"message":…,"code":…} evaluated as
// window.handleInitEvent(<json>) in the main window.
#include <string>
#include <string_view>

namespace corvani {

enum class StatusCode { Info, Ok, Error };

std::string_view statusCodeName(StatusCode code);

// Compact JSON, `message` first and `code` second; non-ASCII written as is; invalid UTF-8 is
// replaced rather than dropped so that a report always reaches the page.
std::string statusEventJson(std::string_view message, StatusCode code);

// "window.handleInitEvent(" + JSON + ")", no trailing semicolon.
std::string statusEventScript(std::string_view message, StatusCode code);

}  // namespace corvani
