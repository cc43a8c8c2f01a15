// The text layout of `explain`, shared with its tests.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "schema/schema.h"

namespace cmd {

// The text laid out in words, each line starting with `indent` spaces and no
// longer than 78 bytes unless a single word is longer. Each line of the text
// is wrapped on its own: an empty line stays empty, a line of blanks
// disappears, and a line's own spacing is not kept.
std::string wrapText(std::string_view text, std::size_t indent);

// A value of `enum`, `const` or `default` as people read it: text without
// quotes, numbers in their shortest form, true or false, lists as "[a b]",
// objects as "map[key:value ...]" in key order.
std::string formatSchemaValue(const schema::Value& value);

}  // namespace cmd
