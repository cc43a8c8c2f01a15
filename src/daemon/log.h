// The daemon's log: one line per event, opening with the component's tag
// ("[daemon]", "[sse]", "[agent]", ...). Progress goes to standard output,
// failures to standard error. Lines from several threads never interleave.
#pragma once

#include <string>
#include <string_view>

namespace qvdaemon {

// Writes the line (a line feed is added when it has none) in one piece.
// Session tokens are masked and, on a terminal, text from the service cannot
// drive the terminal.
void LogOut(std::string_view line);
void LogErr(std::string_view line);

// The text with the value of every "auth_token" key replaced by "***": event
// payloads are logged whole, and a session token must not end up in a log.
// A JSON document is masked as decoded (however its keys are escaped) and
// then shown re-serialised; other text where the key appears literally.
std::string RedactTokens(std::string_view text);

}  // namespace qvdaemon
