// A free JSON value (task metadata, an entity's data, a metadata patch value)
// that records can hold without every includer paying for nlohmann/json.hpp.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "util/result.h"

namespace api {

class JsonValue {
 public:
  // JSON null: what a missing or null key reads as. It holds nothing, so
  // making one cannot fail, and a record built around one cannot fail
  // halfway through.
  JsonValue() noexcept;
  explicit JsonValue(const nlohmann::ordered_json& value);
  explicit JsonValue(nlohmann::ordered_json&& value);
  JsonValue(const JsonValue& other);
  JsonValue(JsonValue&& other) noexcept;
  JsonValue& operator=(const JsonValue& other);
  JsonValue& operator=(JsonValue&& other) noexcept;
  ~JsonValue();

  // Parses JSON text; a syntax error is an error value, never an exception.
  static util::Result<JsonValue> parse(std::string_view text);
  // An empty JSON object, for building metadata key by key through raw().
  static JsonValue object();

  bool isNull() const;
  // Null, or an object or list without elements: what "omitted when empty"
  // leaves out of a request.
  bool empty() const;
  bool isObject() const;

  const nlohmann::ordered_json& raw() const;
  // Makes the value mutable in place; a null value becomes a real null node.
  nlohmann::ordered_json& raw();

  // Compact JSON text, keys in the order they were read or added.
  std::string dump() const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  // Null is kept as no node at all, so default construction allocates nothing.
  std::unique_ptr<nlohmann::ordered_json> value_;
};

}  // namespace api
