// The one rule for what an unquoted scalar means, and the one rule for
// writing a string so that it reads back as the same string: by this
// program's reader and by any YAML 1.1 reader, whose wider rules (yes/no,
// dates, base-60 numbers, "<<") a file may meet when someone else reads it.
#pragma once

#include <string>
#include <string_view>

#include "yaml/value.h"

namespace yaml {

// Types a plain scalar by the YAML 1.2 core schema: null ("", "~", null),
// booleans (true, false in three spellings each), decimal, octal (0o) and
// hexadecimal (0x) integers, decimals with an optional exponent, .inf and
// .nan. An integer too large for 64 bits is a floating-point number; a
// number too large (or too small) for a double is marked out of range.
// Dates and everything else stay text.
Value ResolvePlain(std::string_view text);

// Whether some YAML reader takes the text, written plain, for anything but
// that string: null, a boolean, a number, a date or time stamp, or the merge
// and value keys "<<" and "=".
bool PlainIsTyped(std::string_view text);

// Whether the text may be written plain (after "key: " or "- " in block
// context) and read back by every reader as the same string.
bool PlainReadsBack(std::string_view text);

// The text double-quoted. Escapes: \" and \\; \a \b \f \n \r \t \v; \x and
// two lower-case hex digits for other control bytes and DEL; \u (\U above
// U+FFFF) for characters that are not printable. A YAML file holds only
// UTF-8, so each byte that is not part of a UTF-8 sequence is written as
// U+FFFD, which is what it reads back as.
std::string DoubleQuoted(std::string_view text);

// The text single-quoted, quotes doubled; only for text whose characters
// are all printable.
std::string SingleQuoted(std::string_view text);

struct ScalarStyle {
  // Text that plain style would misread for its syntax alone (": ", a
  // leading "#") is single-quoted; typed words and text that needs escapes
  // are double-quoted either way. The sync files have always read so.
  bool singleQuotes = false;
};

// A one-line scalar: plain when it reads back, else quoted.
std::string Scalar(std::string_view text, ScalarStyle style = {});

// Whether a literal block carries the text unchanged: printable characters,
// tabs and line feeds only (a reader turns a carriage return before a line
// feed into a bare line feed), and no line of blanks alone (a reader takes
// such a line for indentation, not content).
bool FitsLiteralBlock(std::string_view text);

// The text as a literal block: the indicator ("|", "|-" or "|+", with the
// indentation stated when the first non-empty line starts with a blank) and
// a line feed, then every line after `pad` (empty lines bare), each ending in
// a line feed. `pad` is the block's indentation: the key's own indentation
// plus `step` spaces. Only for text that FitsLiteralBlock.
std::string LiteralBlock(std::string_view text, std::string_view indent, int step);

}  // namespace yaml
