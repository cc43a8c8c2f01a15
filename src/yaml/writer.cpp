#include "yaml/writer.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "text/utf8.h"
#include "yaml/scalar.h"

namespace yaml {
namespace {

// A key and its value, pointing into the mapping being written.
using Entry = std::pair<std::string_view, const Value*>;

// YAML readers take a key written before its ":" on the same line only up
// to 1024 characters; past that, the key must be written explicitly.
constexpr std::size_t kMaxImplicitKey = 1024;

void writeValue(std::string& out, const Value& value, int indent);

// Entries in key order, each on its own line at `indent` spaces (the first
// on the current line when `firstInline`). A key is always one line: a
// literal block, as values take, cannot stand before a ":". A key too long
// for that line is written explicitly, "? key" and then ":" on a line of
// its own, which every reader takes at any length.
void writeEntries(std::string& out, std::vector<Entry> entries, int indent, bool firstInline) {
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
  bool first = true;
  for (const auto& [key, value] : entries) {
    if (!(first && firstInline)) out.append(static_cast<std::size_t>(indent), ' ');
    first = false;
    const std::string written = Scalar(key, {.singleQuotes = true});
    if (text::RuneCount(written) > kMaxImplicitKey) {
      out += "? ";
      out += written;
      out += '\n';
      out.append(static_cast<std::size_t>(indent), ' ');
    } else {
      out += written;
    }
    out += ':';
    writeValue(out, *value, indent);
  }
}

template <typename Entries>
std::vector<Entry> entriesOf(const Entries& entries) {
  std::vector<Entry> out;
  out.reserve(entries.size());
  for (const auto& [key, value] : entries) out.emplace_back(key, &value);
  return out;
}

// Writes what follows "key:" (or "-"): a scalar on the same line, or a
// collection on the lines below.
void writeValue(std::string& out, const Value& value, int indent) {
  switch (value.type) {
    case Value::Type::Null: out += " null\n"; return;
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::Float:
      out += ' ';
      out += value.text;
      out += '\n';
      return;
    case Value::Type::Text:
      out += ' ';
      out += WriteBlockString(value.text, indent);
      out += '\n';
      return;
    case Value::Type::List:
      if (value.items.empty()) {
        out += " []\n";
        return;
      }
      out += '\n';
      for (const auto& item : value.items) {
        out.append(static_cast<std::size_t>(indent + 4), ' ');
        out += '-';
        if (item.isMap() && !item.entries.empty()) {
          out += ' ';
          writeEntries(out, entriesOf(item.entries), indent + 6, true);
        } else {
          writeValue(out, item, indent + 4);
        }
      }
      return;
    case Value::Type::Map:
      if (value.entries.empty()) {
        out += " {}\n";
        return;
      }
      out += '\n';
      writeEntries(out, entriesOf(value.entries), indent + 4, false);
      return;
  }
}

}  // namespace

util::Result<Mapping> ReadMapping(std::string_view text, const Limits& limits) {
  auto root = ReadOne(text, limits);
  if (!root) return std::unexpected(root.error());
  Mapping mapping;
  if (root->isNull()) return mapping;
  if (!root->isMap()) return util::fail(fmt::format("{} is not a mapping", limits.name));
  for (auto& [key, value] : root->entries) mapping.insert_or_assign(key, std::move(value));
  return mapping;
}

std::string WriteMapping(const Mapping& mapping) {
  std::string out;
  writeEntries(out, entriesOf(mapping), 0, false);
  return out;
}

std::string WriteBlockString(std::string_view text, int indent) {
  if (text.find('\n') != std::string_view::npos && FitsLiteralBlock(text)) {
    std::string block = LiteralBlock(text, std::string(static_cast<std::size_t>(indent), ' '), 4);
    block.pop_back();  // the caller ends the value's line
    return block;
  }
  return Scalar(text, {.singleQuotes = true});
}

}  // namespace yaml
