#include "cmd/text.h"

#include <unistd.h>
#include <utf8proc.h>

#include <cstdint>

namespace cmd {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Decoded {
  char32_t rune = 0;
  std::size_t width = 0;  // 0: the first byte does not start a valid sequence
};

Decoded decodeRune(std::string_view text) {
  utf8proc_int32_t rune = 0;
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                            static_cast<utf8proc_ssize_t>(text.size()), &rune);
  if (n <= 0) return {};
  return {static_cast<char32_t>(rune), static_cast<std::size_t>(n)};
}

bool isContinuationByte(char c) { return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80; }

// The length a lead byte announces, 0 for a byte that cannot lead.
std::size_t sequenceLength(char c) {
  auto b = static_cast<std::uint8_t>(c);
  if (b < 0x80) return 1;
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

bool isControl(char32_t r) {
  if (r == '\n' || r == '\t') return false;
  return r < 0x20 || r == 0x7F || (r >= 0x80 && r <= 0x9F);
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

std::string_view trimSpace(std::string_view text) {
  while (!text.empty()) {
    Decoded d = decodeRune(text);
    if (d.width == 0 || !isWhiteSpace(d.rune)) break;
    text.remove_prefix(d.width);
  }
  while (!text.empty()) {
    // Step back over one character: at most four bytes, to its lead byte.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && isContinuationByte(text[start])) --start;
    Decoded d = decodeRune(text.substr(start));
    if (d.width != text.size() - start || !isWhiteSpace(d.rune)) break;
    text.remove_suffix(d.width);
  }
  return text;
}

std::string shortTaskID(std::string_view id) { return std::string(id.substr(0, 8)); }

std::string truncate(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  std::size_t cut = width >= 3 ? width - 3 : 0;
  // Find the start of the character the cut lands in; a cut inside a run of
  // stray continuation bytes (invalid UTF-8) stays where it is.
  std::size_t start = cut;
  while (start > 0 && cut - start < 3 && isContinuationByte(text[start])) --start;
  if (start < cut && sequenceLength(text[start]) > cut - start) cut = start;
  std::string out(text.substr(0, cut));
  out += "...";
  return out;
}

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

std::string formatTags(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& tag : tags) {
    if (!out.empty()) out += ' ';
    out += '#';
    out += tag;
  }
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    Decoded da = decodeRune(a);
    Decoded db = decodeRune(b);
    if (da.width == 0 || db.width == 0) {
      if (da.width != db.width || a[0] != b[0]) return false;
      a.remove_prefix(1);
      b.remove_prefix(1);
      continue;
    }
    if (!foldEqual(da.rune, db.rune)) return false;
    a.remove_prefix(da.width);
    b.remove_prefix(db.width);
  }
  return a.empty() && b.empty();
}

std::vector<api::Task> filterTasksByStatus(const std::vector<api::Task>& tasks, std::string_view status) {
  std::vector<api::Task> kept;
  for (const auto& task : tasks)
    if (equalFold(task.status, status)) kept.push_back(task);
  return kept;
}

std::string toLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Decoded d = decodeRune(text);
    if (d.width == 0) {
      out.push_back(text.front());
      text.remove_prefix(1);
      continue;
    }
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(utf8proc_tolower(static_cast<utf8proc_int32_t>(d.rune)), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
    text.remove_prefix(d.width);
  }
  return out;
}

std::string replaceControlCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Decoded d = decodeRune(text);
    if (d.width == 0) {
      out += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    if (isControl(d.rune))
      out += kReplacement;
    else
      out.append(text.substr(0, d.width));
    text.remove_prefix(d.width);
  }
  return out;
}

bool stdoutIsTerminal() {
  static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  return terminal;
}

std::string displayText(std::string_view text, bool toTerminal) {
  if (!toTerminal) return std::string(text);
  return replaceControlCharacters(text);
}

bool stderrIsTerminal() {
  static const bool terminal = ::isatty(STDERR_FILENO) == 1;
  return terminal;
}

std::string errorText(std::string_view text) { return displayText(text, stderrIsTerminal()); }

}  // namespace cmd
