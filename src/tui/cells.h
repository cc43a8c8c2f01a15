// Text as the terminal lays it out: characters and the columns they take.
// Internal to the terminal UI.
#pragma once

#include <cstddef>
#include <string_view>

namespace tui {

// The grapheme cluster at the front of a non-empty text: a character with
// the marks and joined characters drawn in its cells (text::NextGrapheme).
struct Glyph {
  std::size_t size = 1;  // bytes
  int width = 1;         // columns: 0 for a lone combining mark, 2 for wide characters and emoji
  bool valid = true;     // false for a byte that is not valid UTF-8 (one column)
  char32_t rune = 0;     // the first character
};
Glyph NextGlyph(std::string_view text);

// Whether the character cannot be shown as it is (a control character, DEL,
// a C1 control, a bidirectional control or a byte that is not UTF-8): it is
// drawn as U+FFFD, one column wide.
bool Unprintable(const Glyph& g);
inline constexpr std::string_view kReplacementChar = "\xef\xbf\xbd";

// The length of the escape sequence at the front of `text` (which starts
// with ESC): CSI up to its final byte, OSC and other strings up to BEL or
// ESC \, two bytes otherwise; the whole text when it breaks off.
std::size_t EscapeLength(std::string_view text);

}  // namespace tui
