/*
 * Reads a frontmatter block with yaml-cpp into YamlValue trees, and writes mappings back as YAML
 * text that reads back as the same strings. ReadYamlMapping refuses oversized or deeply nested
 * text before parsing. Converter then walks the parsed nodes, counting nodes and scalar bytes, and
 * resolves each scalar's kind from its tag and the core schema. The writer sorts keys at every
 * level and indents nested collections by four columns. For each string it picks the plainest form
 * that neither a YAML 1.1 reader nor a core-schema reader would take for another type or
 * structure.
 */
#include "frontmatter/yaml.h"

#include <re2/re2.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>

#include <fmt/format.h>

#include "text/utf8.h"
#include "util/byte_budget.h"

namespace frontmatter {
namespace {

// What a frontmatter plausibly holds. Beyond these a file is refused rather
// than parsed: yaml-cpp recurses once per nesting level, and aliases can
// expand a small text into a huge tree.
constexpr std::size_t kMaxText = 1 << 20;
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxNodes = 100000;
// Bytes are counted on every visit, so a scalar reached through an alias counts again each time.
constexpr std::size_t kMaxScalarBytes = 16 << 20;

// Plain scalars that YAML's core schema reads as something other than a
// string. Time stamps and dates are not among them: they stay text.
const RE2& nullWords() {
  static const RE2 re("~|null|Null|NULL");
  return re;
}
const RE2& boolWords() {
  static const RE2 re("true|True|TRUE|false|False|FALSE");
  return re;
}
// Core-schema integers and floats: decimal, 0o octal and 0x hex integers, decimals with an
// optional exponent, infinities and NaN.
const RE2& coreNumber() {
  static const RE2 re(
      "[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+|"
      "[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?|"
      "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
  return re;
}

// Plain scalars that a YAML 1.1 reader (the older, wider rules) takes for
// null, a boolean or a number: yes/no/on/off, "_" inside numbers, 0b binary,
// base-60 numbers (1:30), .inf and .nan.
const RE2& typedIn11() {
  static const RE2 re(
      "~|null|Null|NULL|"
      "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|"
      "[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|0o[0-7]+|"
      "[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+|"
      "[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*([eE][-+]?[0-9]+)|"
      "[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*|"
      "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
  return re;
}

// The rest of what a YAML 1.1 reader takes for another type: time stamps and
// dates, and the merge and value keys.
const RE2& dateOrKeyIn11() {
  static const RE2 re(
      "[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?"
      "(([Tt]|[ \\t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9](\\.[0-9]*)?"
      "(([ \\t]*)(Z|[-+][0-9][0-9]?(:[0-9][0-9])?))?)?|"
      "<<|=");
  return re;
}

// Sets only the kind and the text; the list and map parts stay empty.
YamlValue scalarValue(YamlValue::Kind kind, std::string text) { return {kind, std::move(text), {}, {}}; }

YamlValue resolvePlain(const std::string& text) {
  // An empty plain scalar, as in "key:" with nothing after it, is null, like "~".
  if (text.empty() || RE2::FullMatch(text, nullWords())) return scalarValue(YamlValue::Kind::Null, "null");
  if (RE2::FullMatch(text, boolWords())) return scalarValue(YamlValue::Kind::Bool, text);
  if (RE2::FullMatch(text, coreNumber())) return scalarValue(YamlValue::Kind::Number, text);
  // Anything else, time stamps included, stays a string.
  return YamlValue::String(text);
}

YamlValue resolveTagged(const std::string& tag, const std::string& text) {
  // Explicit tags are matched by their ending, so the standard int, float, bool and null tags
  // count whatever their prefix; any other tag leaves a string.
  if (tag.ends_with(":int") || tag.ends_with(":float")) return scalarValue(YamlValue::Kind::Number, text);
  if (tag.ends_with(":bool")) return scalarValue(YamlValue::Kind::Bool, text);
  if (tag.ends_with(":null")) return scalarValue(YamlValue::Kind::Null, "null");
  return YamlValue::String(text);
}

struct Converter {
  std::size_t nodes = 0;
  util::ByteBudget scalarBytes{kMaxScalarBytes};

  util::Result<YamlValue> convert(const YAML::Node& node, int depth) {
    // Every node visited counts, aliases included, and the count runs across the whole document,
    // since one Converter serves all root entries.
    if (++nodes > kMaxNodes) return util::fail("too many values");
    // Root values enter at depth 1 and each collection level adds one, so a value 64 levels down
    // still passes and the 65th level fails.
    if (depth > kMaxDepth) return util::fail("nested too deeply");
    switch (node.Type()) {
      case YAML::NodeType::Undefined:
      case YAML::NodeType::Null:
        return scalarValue(YamlValue::Kind::Null, "null");
      case YAML::NodeType::Scalar: {
        if (!scalarBytes.spend(node.Scalar().size())) return util::fail("aliases expand too far");
        const std::string& tag = node.Tag();
        // yaml-cpp tags an untagged plain scalar "?", which is resolved by its spelling; an
        // untagged quoted or block scalar carries "!" and is always a string.
        if (tag == "?") return resolvePlain(node.Scalar());
        if (tag == "!") return YamlValue::String(node.Scalar());
        return resolveTagged(tag, node.Scalar());
      }
      case YAML::NodeType::Sequence: {
        YamlValue list{YamlValue::Kind::List, {}, {}, {}};
        for (const auto& item : node) {
          auto value = convert(item, depth + 1);
          if (!value) return value;
          list.items.push_back(std::move(*value));
        }
        return list;
      }
      case YAML::NodeType::Map: {
        YamlValue map{YamlValue::Kind::Map, {}, {}, {}};
        for (const auto& entry : node) {
          // Keys must be scalars; a list or a map used as a key fails the conversion.
          if (!entry.first.IsScalar()) return util::fail("a mapping key is not a plain value");
          auto value = convert(entry.second, depth + 1);
          if (!value) return value;
          map.entries.emplace_back(entry.first.Scalar(), std::move(*value));
        }
        return map;
      }
    }
    return util::fail("unknown YAML node");
  }
};

// The deepest nesting of flow collections, outside quoted scalars: checked
// before yaml-cpp sees the text, since its parser has no depth limit.
int flowDepth(std::string_view text) {
  int depth = 0, deepest = 0;
  char quote = 0;
  for (char c : text) {
    // Brackets inside quotes do not count. A quote ends at its own mark or at the end of the line,
    // so an unclosed quote affects at most one line.
    if (quote != 0) {
      if (c == quote || c == '\n') quote = 0;
      continue;
    }
    if (c == '"' || c == '\'') quote = c;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if ((c == ']' || c == '}') && depth > 0) --depth;
    else if (c == '\n') depth = std::min(depth, deepest);
  }
  return deepest;
}

// Characters that, first in a plain scalar, would start a comment, a flow collection, an anchor,
// an alias, a tag, a block scalar, a quoted scalar or a directive, or that are reserved.
bool isIndicator(char c) { return std::string_view("#,[]{}&*!|>'\"%@`").find(c) != std::string_view::npos; }

// Characters a YAML file cannot hold as they are: control characters other
// than tab and line feed, DEL, the C1 block, the byte-order mark, and bytes
// that are not UTF-8.
bool needsEscapes(std::string_view s) {
  while (!s.empty()) {
    text::Rune r = text::DecodeRune(s);
    // A size of 0 marks bytes that are not UTF-8.
    if (r.size == 0) return true;
    char32_t c = r.value;
    if ((c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F) || c == 0xFEFF) return true;
    s.remove_prefix(r.size);
  }
  return false;
}

std::string doubleQuoted(std::string_view s) {
  std::string out = "\"";
  while (!s.empty()) {
    text::Rune r = text::DecodeRune(s);
    if (r.size == 0) {  // not UTF-8: YAML cannot carry the byte
      out += "\\uFFFD";
      s.remove_prefix(1);
      continue;
    }
    char32_t c = r.value;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
        else if ((c >= 0x80 && c <= 0x9F) || c == 0xFEFF) out += fmt::format("\\u{:04X}", static_cast<unsigned>(c));
        else out.append(s.substr(0, r.size));
    }
    s.remove_prefix(r.size);
  }
  return out + "\"";
}

std::string singleQuoted(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    // Single quotes allow no escapes, so an apostrophe is doubled: it's becomes 'it''s'.
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Called only with non-empty, single-line text; true when a plain scalar would lose its spaces or
// be read as other syntax.
bool plainIsUnsafe(std::string_view s) {
  auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  // A reader would trim away leading or trailing blanks.
  if (isBlank(s.front()) || isBlank(s.back())) return true;
  if (isIndicator(s.front())) return true;
  // "- ", "? " and ": " at the start, or those marks alone, would begin a list item, a complex key
  // or a value.
  if ((s.front() == '-' || s.front() == '?' || s.front() == ':') && (s.size() == 1 || isBlank(s[1]))) return true;
  if (s.starts_with("---") || s.starts_with("...")) return true;
  // A trailing colon or any ": " would make a mapping key, and " #" would start a comment.
  if (s.back() == ':') return true;
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] == ':' && isBlank(s[i + 1])) return true;
    if (isBlank(s[i]) && s[i + 1] == '#') return true;
  }
  return false;
}

// A literal block keeps every line as it is, provided no line is made of
// spaces alone (the reader would take it for indentation).
std::string literalBlock(std::string_view s, int indent) {
  std::string out = "|";
  // A reader would otherwise take a leading space for extra indentation, so the indentation
  // indicator fixes it at four, where the lines are written.
  if (s.front() == ' ') out += "4";
  std::size_t trailing = 0;
  while (trailing < s.size() && s[s.size() - 1 - trailing] == '\n') ++trailing;
  // The chomping indicator keeps the trailing newlines exactly: none gives "|-", one gives "|",
  // and more give "|+". For "a\nb\n\n" that is "|+" with the lines "a", "b" and an empty one.
  out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  out += "\n";
  const std::string pad(static_cast<std::size_t>(indent + 4), ' ');
  // One trailing newline is the block's own line end; any others become empty lines below it.
  std::string_view body = s.substr(0, s.size() - std::min<std::size_t>(trailing, 1));
  std::size_t start = 0;
  while (true) {
    std::size_t end = body.find('\n', start);
    std::string_view line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty()) out.append(pad).append(line);
    out += "\n";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  out.pop_back();  // the caller ends the value's line
  return out;
}

// True when some line holds only spaces or tabs; an empty line does not count.
bool hasBlankOnlyLine(std::string_view s) {
  std::size_t start = 0;
  while (start <= s.size()) {
    std::size_t end = s.find('\n', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view line = s.substr(start, end - start);
    if (!line.empty() && line.find_first_not_of(" \t") == std::string_view::npos) return true;
    start = end + 1;
  }
  return false;
}

void writeValue(std::string& out, const YamlValue& value, int indent);

void writeEntries(std::string& out, std::vector<const std::pair<std::string, YamlValue>*> entries, int indent,
                  bool firstInline) {
  // Keys are sorted bytewise at every level, so the output does not depend on the order of the
  // input.
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  bool first = true;
  for (const auto* entry : entries) {
    // After "- ", the first key sits on the dash's line and takes no padding.
    if (!(first && firstInline)) out += pad;
    first = false;
    // Keys go through the same quoting as values, so a key such as "yes" or "a: b" is quoted.
    out += WriteYamlString(entry->first, indent);
    out += ":";
    writeValue(out, entry->second, indent);
  }
}

// Writes what follows "key:" (or "- "): a scalar on the same line, or a
// collection on the lines below.
void writeValue(std::string& out, const YamlValue& value, int indent) {
  // Items and nested entries sit four columns deeper than the line that holds them.
  const std::string pad(static_cast<std::size_t>(indent + 4), ' ');
  switch (value.kind) {
    case YamlValue::Kind::Null: out += " null\n"; return;
    case YamlValue::Kind::Number:
    case YamlValue::Kind::Bool: out += " " + value.scalar + "\n"; return;
    case YamlValue::Kind::String: out += " " + WriteYamlString(value.scalar, indent) + "\n"; return;
    case YamlValue::Kind::List:
      if (value.items.empty()) {
        out += " []\n";
        return;
      }
      out += "\n";
      for (const auto& item : value.items) {
        out += pad + "-";
        // A non-empty map in a list starts on the dash's line. Its keys align two columns past the
        // dash, six columns in from the parent: "    - a: 1", then "      b: 2".
        if (item.kind == YamlValue::Kind::Map && !item.entries.empty()) {
          out += " ";
          std::vector<const std::pair<std::string, YamlValue>*> entries;
          for (const auto& e : item.entries) entries.push_back(&e);
          writeEntries(out, entries, indent + 6, true);
        } else {
          writeValue(out, item, indent + 4);
        }
      }
      return;
    case YamlValue::Kind::Map: {
      if (value.entries.empty()) {
        out += " {}\n";
        return;
      }
      out += "\n";
      std::vector<const std::pair<std::string, YamlValue>*> entries;
      for (const auto& e : value.entries) entries.push_back(&e);
      writeEntries(out, entries, indent + 4, false);
      return;
    }
  }
}

}  // namespace

YamlValue YamlValue::StringList(const std::vector<std::string>& texts) {
  YamlValue list{Kind::List, {}, {}, {}};
  for (const auto& t : texts) list.items.push_back(String(t));
  return list;
}

util::Result<YamlMapping> ReadYamlMapping(std::string_view text) {
  // Both limits are checked on the raw text, before yaml-cpp parses it or recurses through it.
  if (text.size() > kMaxText) return util::fail("frontmatter is larger than 1 MiB");
  if (flowDepth(text) > kMaxDepth) return util::fail("frontmatter is nested too deeply");
  YAML::Node root;
  try {
    // A parse error comes back as the message yaml-cpp gives.
    root = YAML::Load(std::string(text));
  } catch (const YAML::Exception& e) {
    return util::fail(e.what());
  } catch (const std::exception& e) {
    return util::fail(e.what());
  }
  YamlMapping mapping;
  // A null document, such as an empty block, gives an empty mapping.
  if (root.IsNull()) return mapping;
  if (!root.IsMap()) return util::fail("frontmatter is not a mapping");
  Converter converter;
  // The walk is guarded as well, so any exception it raises becomes an error.
  try {
    for (const auto& entry : root) {
      if (!entry.first.IsScalar()) return util::fail("a mapping key is not a plain value");
      auto value = converter.convert(entry.second, 1);
      if (!value) return std::unexpected(value.error());
      // A repeated key is overwritten by the later entry.
      mapping.insert_or_assign(entry.first.Scalar(), std::move(*value));
    }
  } catch (const std::exception& e) {
    return util::fail(e.what());
  }
  return mapping;
}

// True when an untagged plain scalar with this spelling would read back as a string under the core
// schema.
bool PlainScalarIsString(std::string_view text) { return resolvePlain(std::string(text)).isString(); }

bool PlainScalarIsTyped(std::string_view text) {
  re2::StringPiece piece(text.data(), text.size());
  // The 1.1 rules hold the core schema's null and boolean words; of its
  // numbers they miss decimals with a leading zero such as 09.
  return RE2::FullMatch(piece, coreNumber()) || RE2::FullMatch(piece, typedIn11());
}

// The order matters. Escapes come first, since only double quotes carry them; then multi-line
// text; then typed, date-like or empty text, double-quoted so that it stays a string; then single
// quotes for syntax; otherwise the text stays plain. So "yes" gives "\"yes\"", "a: b" gives "'a:
// b'", and "done" stays plain.
std::string WriteYamlString(std::string_view s, int indent) {
  if (needsEscapes(s)) return doubleQuoted(s);
  if (s.find('\n') != std::string_view::npos) {
    return hasBlankOnlyLine(s) ? doubleQuoted(s) : literalBlock(s, indent);
  }
  if (s.empty() || PlainScalarIsTyped(s) || RE2::FullMatch(re2::StringPiece(s.data(), s.size()), dateOrKeyIn11())) {
    return doubleQuoted(s);
  }
  if (plainIsUnsafe(s)) return singleQuoted(s);
  return std::string(s);
}

std::string WriteYamlMapping(const YamlMapping& mapping) {
  std::string out;
  std::vector<const std::pair<std::string, YamlValue>*> entries;
  // writeEntries takes pointers to pair<string, YamlValue>, so the entries are first copied into
  // that shape.
  std::vector<std::pair<std::string, YamlValue>> copies(mapping.begin(), mapping.end());
  for (const auto& e : copies) entries.push_back(&e);
  writeEntries(out, entries, 0, false);
  return out;
}

}  // namespace frontmatter
