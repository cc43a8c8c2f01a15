/*
 * Splits text into the cells a terminal draws: NextGlyph takes one cluster off the front and
 * Unprintable decides whether it must be drawn as U+FFFD. EscapeLength tells a caller how many
 * bytes to skip past an ESC sequence.
 */
#include "tui/cells.h"

#include "text/terminal_safe.h"
#include "text/utf8.h"

namespace tui {

Glyph NextGlyph(std::string_view text) {
  Glyph g;
  // text must be non-empty, since its first byte is read unchecked.
  auto first = static_cast<unsigned char>(text[0]);
  // ASCII before ASCII is a cluster of its own, the common case.
  if (first < 0x80 && (text.size() == 1 || static_cast<unsigned char>(text[1]) < 0x80)) {
    // Size and width keep their defaults of one byte and one column.
    g.rune = first;
    return g;
  }
  text::Rune r = text::DecodeRune(text);
  // A bad lead byte keeps the defaults, one byte and one column, so the caller skips exactly that
  // byte.
  if (r.size == 0) {
    g.valid = false;
    return g;
  }
  // Size and width cover the whole cluster, while rune is only its first character: "e" followed
  // by U+0301 gives size 3, width 1, rune 'e'.
  text::Grapheme cluster = text::NextGrapheme(text);
  g.size = cluster.size;
  g.rune = r.value;
  g.width = cluster.width;
  return g;
}

bool Unprintable(const Glyph& g) {
  return !g.valid || text::IsControl(g.rune) || text::IsBidiControl(g.rune) || text::IsLineOrParagraphSeparator(g.rune);
}

std::size_t EscapeLength(std::string_view text) {
  if (text.size() < 2) return text.size();
  char kind = text[1];
  if (kind == '[') {
    for (std::size_t i = 2; i < text.size(); ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      // A CSI ends at its first byte in 0x40–0x7e: ESC [ 3 1 m ends at 'm', length 5.
      if (c >= 0x40 && c <= 0x7e) return i + 1;
    }
    return text.size();
  }
  if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
    for (std::size_t i = 2; i < text.size(); ++i) {
      if (text[i] == '\a') return i + 1;
      if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '\\') return i + 2;
    }
    return text.size();
  }
  return 2;
}

}  // namespace tui
