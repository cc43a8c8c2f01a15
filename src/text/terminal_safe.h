// Keeping text that came from elsewhere (the service, files, other programs)
// from driving the user's terminal: escape sequences start with control
// characters, and an 8-bit terminal takes a stray 0x9B byte for one.
#pragma once

#include <string>
#include <string_view>

namespace text {

// Whether the text holds an ASCII control byte (below 0x20, or DEL): what
// may not appear in a header value or a URL.
bool HasControlByte(std::string_view text);

// Whether `rune` is a C0 or C1 control character or DEL.
bool IsControl(char32_t rune);

// The terminal-safe filter: C0 and C1 control characters other than newline
// and tab, DEL, and bytes that are not valid UTF-8 become U+FFFD.
std::string TerminalSafe(std::string_view text);

// The same text, kept when `toTerminal` is false (pipes and files get the
// bytes as they were) and filtered when it is true.
std::string DisplayText(std::string_view text, bool toTerminal);

}  // namespace text
