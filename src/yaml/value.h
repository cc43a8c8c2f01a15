// The one value tree of every YAML file the program reads or writes:
// configuration, resource documents, sync frontmatter, the daemon's
// blacklist, migrate's user map and the registry index.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yaml {

struct Value {
  enum class Type { Null, Bool, Int, Float, Text, List, Map };

  Type type = Type::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  double number = 0;
  // A plain number beyond what a double holds (1e400): `number` is not its
  // value, so whoever reads it as a number must refuse it.
  bool outOfRange = false;
  // A scalar's text as written (without quotes), whatever its type.
  std::string text;
  std::vector<Value> items;
  // A mapping's entries in document order; keys are unique.
  std::vector<std::pair<std::string, Value>> entries;
  // Where the node starts (1-based), for messages; 0 for built values.
  int line = 0;

  static Value Text(std::string text) {
    Value v;
    v.type = Type::Text;
    v.text = std::move(text);
    return v;
  }
  static Value TextList(const std::vector<std::string>& texts) {
    Value v;
    v.type = Type::List;
    for (const auto& t : texts) v.items.push_back(Text(t));
    return v;
  }

  bool isNull() const { return type == Type::Null; }
  bool isText() const { return type == Type::Text; }
  bool isList() const { return type == Type::List; }
  bool isMap() const { return type == Type::Map; }
  bool isNumber() const { return type == Type::Int || type == Type::Float; }
  bool isScalar() const { return type != Type::List && type != Type::Map; }

  // The value under `key` of a mapping; null when absent or not a mapping.
  const Value* find(std::string_view key) const {
    for (const auto& [k, v] : entries)
      if (k == key) return &v;
    return nullptr;
  }
};

}  // namespace yaml
