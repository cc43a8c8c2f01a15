// The block-style writer of whole mappings, as the sync folder's
// frontmatter is written: keys sorted, nested collections indented by four,
// strings quoted only where plain style would not read back, multi-line
// strings as literal blocks, never folded; keys always on one line, quoted
// where needed, and written explicitly ("? key") when too long for the line
// of their value. What it writes, the reader reads back as the same values.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "util/result.h"
#include "yaml/reader.h"
#include "yaml/value.h"

namespace yaml {

// A top-level mapping; std::map keeps its keys sorted for the writer.
using Mapping = std::map<std::string, Value>;

// Reads a text that is one mapping (an empty text is an empty mapping);
// anything else is an error ("<name> is not a mapping").
util::Result<Mapping> ReadMapping(std::string_view text, const Limits& limits);

// The mapping as YAML lines, each ending in a line feed.
std::string WriteMapping(const Mapping& mapping);

// A string as the writer puts it after "key: ": plain, single- or
// double-quoted, or a literal block whose lines follow at `indent` + 4
// (without the line feed after its last line).
std::string WriteBlockString(std::string_view text, int indent = 0);

}  // namespace yaml
