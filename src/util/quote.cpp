/*
 * Quotes text for messages by copying runs of plain ASCII whole and decoding the rest rune by
 * rune, escaping any rune outside the printable ranges. The string overload of isPrintable walks
 * text the same way to tell whether quote would change nothing but quotes and backslashes.
 */
#include "util/quote.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text/utf8.h"

namespace util {
namespace {

struct Range {
  char32_t lo;
  char32_t hi;
};

// The ranges must be sorted by lo and must not overlap, since isPrintable searches them by binary
// search.
constexpr Range printableRanges[] = {
#include "util/unicode_printable.inc"
};

// The ASCII space and graphic characters; most text is nothing else, and
// they are the table's first range.
bool isPlainASCII(unsigned char c) { return c >= 0x20 && c < 0x7F; }

bool isPrintable(char32_t r) {
  if (r < 0x80) return isPlainASCII(static_cast<unsigned char>(r));
  // upper_bound finds the first range starting above r, so only the range just before it can hold
  // r; none before means r is below every range.
  auto it = std::upper_bound(std::begin(printableRanges), std::end(printableRanges), r,
                             [](char32_t value, const Range& range) { return value < range.lo; });
  if (it == std::begin(printableRanges)) return false;
  return r <= std::prev(it)->hi;
}

// Writes exactly `digits` lowercase hex digits, most significant first: value 0x7 with 2 digits
// gives "07".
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
    // A run of plain ASCII goes out as it is, in one piece.
    std::size_t plain = 0;
    while (plain < text.size() && isPlainASCII(static_cast<unsigned char>(text[plain])) && text[plain] != '"' &&
           text[plain] != '\\')
      ++plain;
    if (plain > 0) {
      out.append(text.substr(0, plain));
      text.remove_prefix(plain);
      continue;
    }
    // A width of 0 means the leading bytes are not valid UTF-8: one byte goes out as a \x escape
    // and decoding resumes at the next byte.
    auto [r, width] = text::DecodeRune(text);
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
          // Control characters get two hex digits (0x1F gives \x1f), other runes four below
          // 0x10000 and eight above.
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

bool isPrintable(std::string_view text) {
  while (!text.empty()) {
    if (isPlainASCII(static_cast<unsigned char>(text[0]))) {
      text.remove_prefix(1);
      continue;
    }
    auto [r, width] = text::DecodeRune(text);
    if (width == 0 || !isPrintable(r)) return false;
    text.remove_prefix(width);
  }
  return true;
}

}  // namespace util
