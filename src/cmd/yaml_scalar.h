// What an unquoted YAML scalar means: the document writer quotes any value
// that would not read back as the same text, and the document reader types
// plain scalars by the same rules, so the two cannot drift apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace cmd {

enum class ScalarType { Null, Bool, Int, Float, Text };

struct PlainScalar {
  ScalarType type = ScalarType::Text;
  bool boolean = false;
  std::int64_t integer = 0;
  double number = 0;
};

// Types a plain scalar by the YAML 1.2 core schema: null ("", "~", null),
// booleans (true, false in three spellings each), decimal, octal (0o) and
// hexadecimal (0x) integers, decimals with an optional exponent, .inf and
// .nan. An integer too large for 64 bits is a floating-point number. Dates
// and everything else stay text.
PlainScalar resolvePlainScalar(std::string_view text);

// Whether a value may be written without quotes and still read back as the
// same text, by this reader and by YAML 1.1 readers (which also take yes, no,
// on and off for booleans and allow "_" in numbers).
bool isSafePlainScalar(std::string_view text);

}  // namespace cmd
