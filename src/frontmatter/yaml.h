// Full YAML frontmatter, as the sync folder writes and reads it: a generic
// value tree, a reader that keeps time stamps and dates as text, and a writer
// whose output reads back as the same values (keys sorted, indented by four,
// strings quoted only where plain style would change them, never folded).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.h"

namespace frontmatter {

struct YamlValue {
  enum class Kind { Null, String, Number, Bool, List, Map };

  Kind kind = Kind::Null;
  // A string's text, or a number or boolean exactly as it was written.
  std::string scalar;
  std::vector<YamlValue> items;                             // List
  std::vector<std::pair<std::string, YamlValue>> entries;  // Map, in the order read

  static YamlValue String(std::string text) { return {Kind::String, std::move(text), {}, {}}; }
  static YamlValue StringList(const std::vector<std::string>& texts);

  bool isString() const { return kind == Kind::String; }
};

// A top-level mapping; std::map keeps its keys sorted for the writer.
using YamlMapping = std::map<std::string, YamlValue>;

// Reads a YAML document that is a mapping. Plain scalars resolve as YAML's
// core schema says (null, true/false, integers, floats), except that time
// stamps and dates stay strings; quoted scalars are always strings. A text
// that is not YAML, or whose document is a list or a scalar, is an error;
// so are documents nested or expanded (aliases) beyond what a frontmatter
// plausibly holds. An empty document is an empty mapping.
util::Result<YamlMapping> ReadYamlMapping(std::string_view text);

// Whether a plain (unquoted) scalar reads as a string, not as null, a
// boolean or a number.
bool PlainScalarIsString(std::string_view text);

// Whether some YAML reader would take the text, written as a plain scalar,
// for null, a boolean or a number: by the 1.2 core schema or by the wider 1.1
// rules (yes/no/on/off, "_" inside numbers, 0b binary, base-60 1:30, .inf and
// .nan in their three spellings). Every YAML writer of the program quotes
// such a text, so that any reader gets the string back.
bool PlainScalarIsTyped(std::string_view text);

// The mapping as YAML lines, each ending in a newline.
std::string WriteYamlMapping(const YamlMapping& mapping);

// A scalar as the writer puts it after "key: ": plain, double-quoted,
// single-quoted or a literal block (whose lines follow at `indent` + 4).
std::string WriteYamlString(std::string_view text, int indent = 0);

}  // namespace frontmatter
