/*
 * UTF-8 decoding, validation, counting, width, truncation, case folding and trimming, all built on
 * DecodeRune. DecodeRune takes one character from the front of a string, or returns size 0 when
 * that is not well-formed UTF-8. Each walker loops by removing the decoded size from the front of
 * a view. Most walkers treat a size-0 result as one stray byte, so they always advance. Widths,
 * grapheme breaks, case mappings and encoding come from utf8proc.
 */
#include "text/utf8.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>

namespace text {
namespace {

bool isContinuationByte(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

// The length a lead byte announces, 0 for a byte that cannot lead.
std::size_t announcedLength(char c) {
  auto b = static_cast<std::uint8_t>(c);
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 to 0xFF would pass U+10FFFF, so those
  // bytes announce 0.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Simple case folding compares whole orbits (K, k and the Kelvin sign); the
// simple lower- and upper-case mappings reach every member of an orbit from
// any other. The Turkic dotted and dotless i have no simple folding, although
// they do have case mappings, so they only ever equal themselves.
bool foldEqual(char32_t a, char32_t b) {
  if (a == b) return true;
  // Only two ASCII characters take the shortcut. An ASCII letter against a non-ASCII one goes to
  // utf8proc, so "k" matches the Kelvin sign U+212A.
  if (a < 0x80 && b < 0x80) {
    auto lower = [](char32_t r) { return r >= 'A' && r <= 'Z' ? r + ('a' - 'A') : r; };
    return lower(a) == lower(b);
  }
  auto turkic = [](char32_t r) { return r == 0x130 || r == 0x131; };
  if (turkic(a) || turkic(b)) return false;
  auto ia = static_cast<utf8proc_int32_t>(a);
  auto ib = static_cast<utf8proc_int32_t>(b);
  return utf8proc_tolower(ia) == utf8proc_tolower(ib) || utf8proc_toupper(ia) == utf8proc_toupper(ib);
}

bool isWhiteSpace(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

Rune DecodeRune(std::string_view text) {
  if (text.empty()) return {};
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  std::size_t size = announcedLength(text[0]);
  // A bad lead byte, or a string that ends before the announced length, gives size 0.
  if (size == 0 || text.size() < size) return {};
  // The second byte's range rules out overlong forms, surrogates and code
  // points past U+10FFFF.
  std::uint8_t lo = 0x80, hi = 0xBF;
  // After E0, a second byte below A0 would encode a code point under U+0800 in three bytes; after
  // ED, one above 9F would be a surrogate.
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  if (byte(1) < lo || byte(1) > hi) return {};
  // Keeps the lead byte's payload bits (mask 0x1F, 0x0F or 0x07 for sizes 2, 3 and 4). For
  // example, C3 A9 gives 0x03<<6 | 0x29 = U+00E9.
  char32_t rune = b0 & (0x7F >> size);
  for (std::size_t i = 1; i < size; ++i) {
    if (!isContinuationByte(text[i])) return {};
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  return {rune, size};
}

void AppendRune(std::string& out, char32_t rune) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(rune), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool IsValidUTF8(std::string_view text) {
  while (!text.empty()) {
    // ASCII runs are the common case.
    if (static_cast<std::uint8_t>(text.front()) < 0x80) {
      text.remove_prefix(1);
      continue;
    }
    Rune r = DecodeRune(text);
    if (r.size == 0) return false;
    text.remove_prefix(r.size);
  }
  return true;
}

std::size_t FirstInvalidUTF8Line(std::string_view text) {
  // Line feeds are counted up to the first bad character. The result is that 1-based line, or 0
  // when the whole text is valid: "ok\n\xFF" gives 2.
  std::size_t line = 1;
  while (!text.empty()) {
    auto byte = static_cast<std::uint8_t>(text.front());
    if (byte < 0x80) {
      if (byte == '\n') ++line;
      text.remove_prefix(1);
      continue;
    }
    Rune r = DecodeRune(text);
    if (r.size == 0) return line;
    text.remove_prefix(r.size);
  }
  return 0;
}

std::string InvalidUTF8Message(std::string_view name, std::size_t line) {
  std::string out(name);
  out += ": line ";
  out += std::to_string(line);
  out += " is not valid UTF-8";
  return out;
}

std::string ToValidUTF8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Rune r = DecodeRune(text);
    if (r.size == 0) {
      // Each bad byte becomes one U+FFFD, as in TerminalSafe.
      out += "\xEF\xBF\xBD";
      text.remove_prefix(1);
      continue;
    }
    out.append(text.substr(0, r.size));
    text.remove_prefix(r.size);
  }
  return out;
}

std::size_t RuneCount(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    Rune r = DecodeRune(text);
    // A bad byte counts as one character, so the walk always advances.
    text.remove_prefix(r.size == 0 ? 1 : r.size);
    ++count;
  }
  return count;
}

std::size_t DisplayWidth(std::string_view text) {
  std::size_t width = 0;
  while (!text.empty()) {
    Grapheme g = NextGrapheme(text);
    width += static_cast<std::size_t>(g.width);
    text.remove_prefix(g.size);
  }
  return width;
}

Grapheme NextGrapheme(std::string_view text) {
  Rune first = DecodeRune(text);
  // An invalid byte is a one-byte cluster, one column wide.
  if (first.size == 0) return {1, 1};
  auto category = [](char32_t r) { return utf8proc_category(static_cast<utf8proc_int32_t>(r)); };
  auto isRegional = [](char32_t r) { return r >= 0x1F1E6 && r <= 0x1F1FF; };
  Grapheme g{first.size, RuneWidth(first.value)};
  // Controls never join a cluster: they stand alone, and they end the cluster before them.
  if (category(first.value) == UTF8PROC_CATEGORY_CC) return g;
  utf8proc_int32_t state = 0;
  char32_t previous = first.value;
  bool picture = false;
  bool flag = false;
  while (g.size < text.size()) {
    Rune next = DecodeRune(text.substr(g.size));
    if (next.size == 0 || category(next.value) == UTF8PROC_CATEGORY_CC) break;
    if (utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                         static_cast<utf8proc_int32_t>(next.value), &state))
      break;
    // A cluster holding U+FE0F, or two regional indicators in a row (a flag), is drawn two columns
    // wide, whatever its parts measure alone.
    picture = picture || next.value == 0xFE0F;
    flag = flag || (isRegional(previous) && isRegional(next.value));
    g.width = std::max(g.width, RuneWidth(next.value));
    g.size += next.size;
    previous = next.value;
  }
  if (picture || flag) g.width = 2;
  return g;
}

int RuneWidth(char32_t rune) {
  int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(rune));
  return w > 0 ? w : 0;
}

std::size_t CharBoundary(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size();
  // Step back to the lead byte of the character `pos` lands in: at most
  // three continuation bytes. A cut inside a run of stray continuation bytes
  // stays where it is.
  std::size_t start = pos;
  while (start > 0 && pos - start < 3 && isContinuationByte(text[start])) --start;
  // Backs off only when the lead byte's character reaches past pos. In "aé" (61 C3 A9), a cut at 2
  // moves back to 1.
  if (start < pos && announcedLength(text[start]) > pos - start) return start;
  return pos;
}

std::string_view TruncateBytes(std::string_view text, std::size_t maxBytes) {
  return text.substr(0, CharBoundary(text, maxBytes));
}

std::string Truncate(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  // The limit is counted in bytes, with three kept for "...". For example, "héllo" (6 bytes) at 5
  // cuts at 2, which backs off to 1, giving "h...".
  std::string out(TruncateBytes(text, width >= 3 ? width - 3 : 0));
  out += "...";
  return out;
}

bool EqualFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    Rune ra = DecodeRune(a);
    Rune rb = DecodeRune(b);
    // Where either side is invalid, both must be invalid with the same byte, and matching then
    // goes on one byte at a time.
    if (ra.size == 0 || rb.size == 0) {
      if (ra.size != rb.size || a[0] != b[0]) return false;
      a.remove_prefix(1);
      b.remove_prefix(1);
      continue;
    }
    if (!foldEqual(ra.value, rb.value)) return false;
    a.remove_prefix(ra.size);
    b.remove_prefix(rb.size);
  }
  // Equal only when both texts end together, so a prefix never matches.
  return a.empty() && b.empty();
}

std::string ToLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // ASCII, most of any name, lowers without a table lookup.
    if (const char c = text.front(); static_cast<std::uint8_t>(c) < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c);
      text.remove_prefix(1);
      continue;
    }
    Rune r = DecodeRune(text);
    if (r.size == 0) {
      out.push_back(text.front());
      text.remove_prefix(1);
      continue;
    }
    // Invalid bytes are copied unchanged; every other character goes through utf8proc's lower-case
    // mapping.
    AppendRune(out, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.value))));
    text.remove_prefix(r.size);
  }
  return out;
}

std::string_view TrimSpace(std::string_view text) {
  while (!text.empty()) {
    Rune r = DecodeRune(text);
    if (r.size == 0 || !isWhiteSpace(r.value)) break;
    text.remove_prefix(r.size);
  }
  while (!text.empty()) {
    // Step back over one character: at most four bytes, to its lead byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && isContinuationByte(text[start])) --start;
    Rune r = DecodeRune(text.substr(start));
    // The step counts only when the decoded character ends exactly at the end of the text. A
    // trailing stray continuation byte or a bad sequence stops the trimming.
    if (r.size != text.size() - start || !isWhiteSpace(r.value)) break;
    text.remove_suffix(r.size);
  }
  return text;
}

}  // namespace text
