/*
 * Turns a message and a status code into a JSON object and wraps it in a script call for the page.
 */
#include "core/status_event.h"

#include <nlohmann/json.hpp>

namespace corvani {

std::string_view statusCodeName(StatusCode code) {
    switch (code) {
    case StatusCode::Info: return "info";
    case StatusCode::Ok: return "ok";
    case StatusCode::Error: return "error";
    }
    // Reached only for a value outside the enumerators.
    return "info";
}

std::string statusEventJson(std::string_view message, StatusCode code) {
    // ordered_json keeps insertion order: `message` before `code`.
    nlohmann::ordered_json event;
    event["message"] = std::string(message);
    event["code"] = std::string(statusCodeName(code));
    // An indent of -1 keeps the output on one line. The library's default error handler would
    // throw on invalid UTF-8.
    return event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string statusEventScript(std::string_view message, StatusCode code) {
    return "window.handleInitEvent(" + statusEventJson(message, code) + ")";
}

}  // namespace corvani
