/*
 * Classifies characters and replaces any that could drive a terminal with U+FFFD. DisplayText
 * applies that filter only when the text goes to a terminal.
 */
#include "text/terminal_safe.h"

#include "text/utf8.h"

namespace text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

// Looks at single bytes only, so C1 controls, which take two bytes in UTF-8, are not counted here.
bool HasControlByte(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool IsControl(char32_t rune) { return rune < 0x20 || rune == 0x7F || (rune >= 0x80 && rune <= 0x9F); }

bool IsBidiControl(char32_t rune) {
  return rune == 0x061C || rune == 0x200E || rune == 0x200F || (rune >= 0x202A && rune <= 0x202E) ||
         (rune >= 0x2066 && rune <= 0x2069);
}

bool IsLineOrParagraphSeparator(char32_t rune) { return rune == 0x2028 || rune == 0x2029; }

std::string TerminalSafe(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    Rune r = DecodeRune(text);
    // An invalid byte is replaced on its own and decoding resumes at the next byte: "\xFFab"
    // becomes U+FFFD followed by "ab".
    if (r.size == 0) {
      out += kReplacement;
      text.remove_prefix(1);
      continue;
    }
    if ((IsControl(r.value) && r.value != '\n' && r.value != '\t') || IsBidiControl(r.value) ||
        IsLineOrParagraphSeparator(r.value))
      out += kReplacement;
    else
      out.append(text.substr(0, r.size));
    text.remove_prefix(r.size);
  }
  return out;
}

std::string DisplayText(std::string_view text, bool toTerminal) {
  if (!toTerminal) return std::string(text);
  return TerminalSafe(text);
}

}  // namespace text
