// Unicode text as the rest of the program handles it: UTF-8 decoding (the
// one decoder in the tree), counting, case folding and cutting on character
// boundaries. Every function here accepts any bytes: invalid UTF-8 is never
// an error, each stray byte is treated as a character of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

struct Rune {
  char32_t value = 0;
  // Bytes the character takes; 0 when the text is empty or its first byte
  // does not start a valid sequence (overlong forms, surrogates, code points
  // past U+10FFFF and truncated sequences included).
  std::size_t size = 0;
};

// The character at the front of `text`.
Rune DecodeRune(std::string_view text);

// Appends the UTF-8 encoding of a code point.
void AppendRune(std::string& out, char32_t rune);

// Whether every byte belongs to a valid UTF-8 sequence.
bool IsValidUTF8(std::string_view text);

// The line (counted from 1) that holds the first byte not belonging to a
// valid UTF-8 sequence; 0 when every byte does. Text the user wrote is
// refused with this line rather than sent with U+FFFD in place of each bad
// byte, which would change it on the service without a word.
std::size_t FirstInvalidUTF8Line(std::string_view text);

// The message that refuses such text: "NAME: line N is not valid UTF-8".
std::string InvalidUTF8Message(std::string_view name, std::size_t line);

// The text with each byte that is not valid UTF-8 replaced by U+FFFD.
std::string ToValidUTF8(std::string_view text);

// The number of characters: each valid code point counts one, and so does
// each byte that does not start or belong to a valid sequence.
std::size_t RuneCount(std::string_view text);

// The columns the text takes on a terminal, one grapheme cluster at a time
// (NextGrapheme): wide (East Asian) characters and emoji two, combining
// marks and other zero-width characters none, everything else one. Never
// fails: each byte that is not valid UTF-8 counts one column.
std::size_t DisplayWidth(std::string_view text);

// The grapheme cluster at the front of a non-empty text (Unicode's extended
// grapheme clusters: a character with its combining marks, an emoji joined
// with others or given a skin tone, a flag's two regional indicators) and the
// columns a terminal draws it in: those of its widest character, two for an
// emoji shown as a picture (U+FE0F) and for a flag. A control character or a
// byte that is not valid UTF-8 stands alone.
struct Grapheme {
  std::size_t size = 0;  // bytes
  int width = 0;
};
Grapheme NextGrapheme(std::string_view text);

// The columns one character takes: 2 for wide characters, 0 for combining
// marks, other zero-width characters and control characters, 1 otherwise.
int RuneWidth(char32_t rune);

// The largest position at or before `pos` that does not split a character:
// when `pos` lands inside a sequence whose lead byte announces more bytes
// than lie before `pos`, the start of that sequence. Stray continuation bytes
// (invalid UTF-8) are boundaries of their own.
std::size_t CharBoundary(std::string_view text, std::size_t pos);

// The longest prefix of at most `maxBytes` bytes that does not split a
// character.
std::string_view TruncateBytes(std::string_view text, std::size_t maxBytes);

// The text when it fits in `width` bytes; otherwise its first width-3 bytes
// (backing off so as not to split a character) followed by "...".
std::string Truncate(std::string_view text, std::size_t width);

// Whether two texts are equal under simple Unicode case folding. Bytes that
// are not valid UTF-8 compare as themselves.
bool EqualFold(std::string_view a, std::string_view b);

// The text with every letter in lower case (simple Unicode mappings); bytes
// that are not valid UTF-8 are kept.
std::string ToLower(std::string_view text);

// The text without leading and trailing Unicode white space (spaces, tabs,
// line breaks, no-break and other wide spaces); a byte-order mark is not
// white space.
std::string_view TrimSpace(std::string_view text);

}  // namespace text
