/*
 * Holds one ordered nlohmann JSON value behind a heap node that is absent for null, so a default
 * or null value allocates nothing. The constructors turn a null input into no node, and copies
 * make a deep copy of the node. The const raw() returns a shared static null when there is no
 * node, while the mutable raw() creates a node on first use. parse asks the library not to throw
 * and turns a syntax error into a failed Result.
 */
#include "api/json_value.h"

#include <nlohmann/json.hpp>

namespace api {

using Json = nlohmann::ordered_json;

JsonValue::JsonValue() noexcept = default;

JsonValue::JsonValue(const Json& value)
    : value_(value.is_null() ? nullptr : std::make_unique<Json>(value)) {}

JsonValue::JsonValue(Json&& value)
    : value_(value.is_null() ? nullptr : std::make_unique<Json>(std::move(value))) {}

JsonValue::JsonValue(const JsonValue& other)
    : value_(other.value_ ? std::make_unique<Json>(*other.value_) : nullptr) {}

JsonValue::JsonValue(JsonValue&& other) noexcept = default;

JsonValue& JsonValue::operator=(const JsonValue& other) {
  // A null source leaves this value with no node, and the self check skips a needless
  // reallocation.
  if (this != &other) value_ = other.value_ ? std::make_unique<Json>(*other.value_) : nullptr;
  return *this;
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept = default;

JsonValue::~JsonValue() = default;

util::Result<JsonValue> JsonValue::parse(std::string_view text) {
  // The false argument turns off exceptions, so bad text yields a discarded value instead of a
  // throw.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return util::fail("invalid JSON");
  return JsonValue(std::move(parsed));
}

JsonValue JsonValue::object() { return JsonValue(Json::object()); }

bool JsonValue::isNull() const { return !value_ || value_->is_null(); }

bool JsonValue::empty() const {
  if (isNull()) return true;
  // A scalar such as 0 or "" is not empty here; only null, {} and [] are.
  return (value_->is_object() || value_->is_array()) && value_->empty();
}

bool JsonValue::isObject() const { return value_ && value_->is_object(); }

const Json& JsonValue::raw() const {
  // Lets a value with no node read as JSON null without allocating.
  static const Json null;
  return value_ ? *value_ : null;
}

Json& JsonValue::raw() {
  if (!value_) value_ = std::make_unique<Json>();
  return *value_;
}

std::string JsonValue::dump() const {
  // Indent -1 gives one compact line, and replace substitutes invalid UTF-8 instead of throwing.
  return raw().dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Comparing through raw() makes a value with no node equal a stored null node.
bool operator==(const JsonValue& a, const JsonValue& b) { return a.raw() == b.raw(); }

}  // namespace api
