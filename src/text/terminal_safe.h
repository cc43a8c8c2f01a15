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

// Whether `rune` is a bidirectional control (the embeddings, overrides and
// isolates, and the left-to-right, right-to-left and Arabic letter marks): a
// terminal lays out the rest of the line around it, so "evil\u202Edm.exe"
// shows as "evilexe.md". The zero-width joiner is not one: emoji sequences
// need it.
bool IsBidiControl(char32_t rune);

// Whether `rune` is U+2028 or U+2029: line breaks to some terminals and
// readers, invisible to others, so a line may not be what it shows.
bool IsLineOrParagraphSeparator(char32_t rune);

// The terminal-safe filter: C0 and C1 control characters other than newline
// and tab, DEL, bidirectional controls, the line and paragraph separators,
// and bytes that are not valid UTF-8 become U+FFFD.
std::string TerminalSafe(std::string_view text);

// The same text, kept when `toTerminal` is false (pipes and files get the
// bytes as they were) and filtered when it is true.
std::string DisplayText(std::string_view text, bool toTerminal);

}  // namespace text
