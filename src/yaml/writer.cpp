#include "yaml/writer.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "yaml/scalar.h"

namespace yaml {
namespace {

using Entry = std::pair<std::string, Value>;

void writeValue(std::string& out, const Value& value, int indent);

void writeEntries(std::string& out, std::vector<const Entry*> entries, int indent, bool firstInline) {
  std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->first < b->first; });
  const std::string pad(static_cast<std::size_t>(indent), ' ');
  bool first = true;
  for (const auto* entry : entries) {
    if (!(first && firstInline)) out += pad;
    first = false;
    out += WriteBlockString(entry->first, indent);
    out += ":";
    writeValue(out, entry->second, indent);
  }
}

std::vector<const Entry*> pointers(const std::vector<Entry>& entries) {
  std::vector<const Entry*> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back(&e);
  return out;
}

// Writes what follows "key:" (or "-"): a scalar on the same line, or a
// collection on the lines below.
void writeValue(std::string& out, const Value& value, int indent) {
  const std::string pad(static_cast<std::size_t>(indent + 4), ' ');
  switch (value.type) {
    case Value::Type::Null: out += " null\n"; return;
    case Value::Type::Bool:
    case Value::Type::Int:
    case Value::Type::Float: out += " " + value.text + "\n"; return;
    case Value::Type::Text: out += " " + WriteBlockString(value.text, indent) + "\n"; return;
    case Value::Type::List:
      if (value.items.empty()) {
        out += " []\n";
        return;
      }
      out += "\n";
      for (const auto& item : value.items) {
        out += pad + "-";
        if (item.isMap() && !item.entries.empty()) {
          out += " ";
          writeEntries(out, pointers(item.entries), indent + 6, true);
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
      out += "\n";
      writeEntries(out, pointers(value.entries), indent + 4, false);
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
  std::vector<Entry> copies(mapping.begin(), mapping.end());
  writeEntries(out, pointers(copies), 0, false);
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
