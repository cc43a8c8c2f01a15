#include "util/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace util {
namespace {

struct Range {
  char32_t lo;
  char32_t hi;
};

constexpr Range printableRanges[] = {
#include "util/unicode_printable.inc"
};

bool isPrintable(char32_t r) {
  auto it = std::upper_bound(std::begin(printableRanges), std::end(printableRanges), r,
                             [](char32_t value, const Range& range) { return value < range.lo; });
  if (it == std::begin(printableRanges)) return false;
  return r <= std::prev(it)->hi;
}

// Decodes one UTF-8 sequence at the front of `text`. An invalid or truncated
// sequence yields width 0 so the caller escapes its first byte alone.
std::pair<char32_t, int> decode(std::string_view text) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  int width;
  char32_t r;
  char32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    width = 2, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    width = 3, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    width = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  if (text.size() < static_cast<std::size_t>(width)) return {0, 0};
  for (int i = 1; i < width; ++i) {
    std::uint8_t b = byte(i);
    if ((b & 0xC0) != 0x80) return {0, 0};
    r = (r << 6) | (b & 0x3F);
  }
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {0, 0};
  return {r, width};
}

void appendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(value >> shift) & 0xF]);
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  while (!text.empty()) {
    auto [r, width] = decode(text);
    if (width == 0) {
      out += "\\x";
      appendHex(out, static_cast<std::uint8_t>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    if (r == '"' || r == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(r));
    } else if (isPrintable(r)) {
      out.append(text.substr(0, width));
    } else {
      switch (r) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r < ' ' || r == 0x7F) {
            out += "\\x";
            appendHex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            appendHex(out, r, 4);
          } else {
            out += "\\U";
            appendHex(out, r, 8);
          }
      }
    }
    text.remove_prefix(width);
  }
  out.push_back('"');
  return out;
}

}  // namespace util
