// The daemon's log: one line per event, opening with the component's tag
// ("[daemon]", "[sse]", "[agent]", ...). Progress goes to standard output,
// failures to standard error. Lines from several threads never interleave.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace qvdaemon {

// Writes the line (a line feed is added when it has none) in one piece.
// Session tokens are masked and, on a terminal, text from the service cannot
// drive the terminal.
void LogOut(std::string_view line);
void LogErr(std::string_view line);

// A payload as its log line shows it: the JSON document with the value of
// every "auth_token" key replaced by "***", masked as decoded (however its
// keys are escaped) and shown re-serialised. Text that is no JSON document
// shows as its size and the reason alone (PayloadText): no redaction can
// find a token in text it cannot read.
std::string RedactTokens(std::string_view text);

// A payload the daemon decoded (`decoded` holds no error) shows as
// RedactTokens shows it; one that was refused or could not be decoded as
// "(N bytes not shown: reason)", never with any of its bytes.
std::string PayloadText(std::string_view text, const util::Status& decoded);

// Why a payload could not be decoded, in words that quote none of its
// bytes: the JSON library's messages quote what it read ("last read:
// '...'"), which may be part of a token.
std::string RefusalReason(const util::Error& error);

}  // namespace qvdaemon
