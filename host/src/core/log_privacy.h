#pragma once
// What of a log line may be kept on disk. The streams show a line as it is written; the log file,
// which stays on the workstation and is sent to the clinic's IT, keeps nothing that may name a
// patient or open an account:
// - outside text the caller marks as personal (a file's name from the service, what a library's own
//   message quotes) keeps only its kind (its extension);
// - an address keeps its scheme, host and path, never its query or fragment (tokens, ids, names);
// - a run of seven or more digits (a phone, an ID card number) is masked, with an ID card's closing X.
#include <string>
#include <string_view>

namespace corvani::logPrivacy {

// The mask that stands for what was left out.
inline constexpr std::string_view kMask = "***";

// `text` marked as personal inside a log line. Marks inside `text` itself are dropped, so outside
// text can never end its own mark early.
std::string personal(std::string_view text);

// A library's own message with the text it quotes ("…", as Qt's debug stream quotes every string it
// prints, among them values that came from a page) marked as personal.
std::string quotedAsPersonal(std::string_view line);

// The line as the streams show it: marks removed, text unchanged.
std::string shown(std::string_view line);

// The line as the log file keeps it.
std::string kept(std::string_view line);

}  // namespace corvani::logPrivacy
