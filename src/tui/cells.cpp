#include "tui/cells.h"

#include <utf8proc.h>

namespace tui {

Glyph NextGlyph(std::string_view text) {
  Glyph g;
  auto first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) {
    g.rune = first;
    return g;
  }
  utf8proc_int32_t rune = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                            static_cast<utf8proc_ssize_t>(text.size()), &rune);
  if (n <= 0) {
    g.valid = false;
    return g;
  }
  g.size = static_cast<std::size_t>(n);
  g.rune = static_cast<char32_t>(rune);
  g.width = utf8proc_charwidth(rune);
  if (g.width < 0) g.width = 0;
  return g;
}

int PlainWidth(std::string_view text) {
  int width = 0;
  while (!text.empty()) {
    if (static_cast<unsigned char>(text[0]) < 0x80) {
      ++width;
      text.remove_prefix(1);
      continue;
    }
    Glyph g = NextGlyph(text);
    width += g.width;
    text.remove_prefix(g.size);
  }
  return width;
}

std::size_t EscapeLength(std::string_view text) {
  if (text.size() < 2) return text.size();
  char kind = text[1];
  if (kind == '[') {
    for (std::size_t i = 2; i < text.size(); ++i) {
      auto c = static_cast<unsigned char>(text[i]);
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
