/*
 * Parses JSON text with nlohmann::json and builds a tree of Schema nodes. decodeNode reads one
 * object, sends each recognised key to text, integer, anyValue, decodeValue or nodeMap, and
 * recurses for nested schemas; nodeMap and decodeNode call each other through a forward
 * declaration. Every helper carries a JSON-pointer path built by child. A type mismatch throws
 * DecodeError with that path, and decodeSchema catches it and returns it as an error value.
 */
#include <nlohmann/json.hpp>

#include <fmt/format.h>

#include "schema/library.h"

namespace schema {
namespace {

using json = nlohmann::json;

// Decode failures travel up as this exception inside this file only; the
// entry point turns it into an error value.
struct DecodeError {
  std::string message;
};

// The integer, unsigned and float number types all fall to the default branch, so any number reads
// as "number" in messages.
std::string_view kindName(const json& value) {
  switch (value.type()) {
    case json::value_t::object: return "object";
    case json::value_t::array: return "array";
    case json::value_t::string: return "string";
    case json::value_t::boolean: return "boolean";
    case json::value_t::null: return "null";
    case json::value_t::discarded: return "nothing";
    default: return "number";
  }
}

[[noreturn]] void mismatch(const std::string& path, std::string_view expected, const json& got) {
  throw DecodeError{fmt::format("{}: expected {}, got {}", path.empty() ? "/" : path, expected,
                                kindName(got))};
}

// JSON pointer escaping, so that a path names keys holding "/" or "~" exactly.
std::string child(const std::string& path, std::string_view key) {
  std::string out = path;
  out += '/';
  // Each character is escaped on its own, so a key "a/b~" appends "/a~1b~0" and the "~" written
  // for "/" is never escaped again.
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

Value decodeValue(const json& in) {
  Value out;
  switch (in.type()) {
    case json::value_t::string:
      out.kind = Value::Kind::Text;
      out.text = in.get<std::string>();
      break;
    case json::value_t::boolean:
      out.kind = Value::Kind::Bool;
      out.boolean = in.get<bool>();
      break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      out.kind = Value::Kind::Number;
      // Integer and unsigned numbers are converted to double like floats, so Value keeps a single
      // number field.
      out.number = in.get<double>();
      break;
    case json::value_t::array:
      out.kind = Value::Kind::List;
      for (const auto& item : in) out.items.push_back(decodeValue(item));
      break;
    case json::value_t::object:
      out.kind = Value::Kind::Object;
      for (const auto& [key, member] : in.items()) out.members.emplace(key, decodeValue(member));
      break;
    // A null leaves out as a default-constructed Value.
    default:
      break;  // null
  }
  return out;
}

// A JSON null leaves every field at its empty value, as absent keys do.
std::string text(const json& in, const std::string& path) {
  if (in.is_null()) return {};
  if (!in.is_string()) mismatch(path, "a string", in);
  return in.get<std::string>();
}

std::optional<std::int64_t> integer(const json& in, const std::string& path) {
  if (in.is_null()) return std::nullopt;
  // A float such as 3.0 is not an integer here, and fails with "expected an integer, got number".
  if (in.is_number_integer()) return in.get<std::int64_t>();
  if (in.is_number_unsigned()) {
    auto value = in.get<std::uint64_t>();
    // An unsigned value above INT64_MAX, such as 2^63, skips this return and reaches mismatch.
    if (value <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(value);
  }
  mismatch(path, "an integer", in);
}

std::optional<Value> anyValue(const json& in) {
  if (in.is_null()) return std::nullopt;
  return decodeValue(in);
}

Node decodeNode(const json& in, const std::string& path);

std::map<std::string, Node> nodeMap(const json& in, const std::string& path) {
  std::map<std::string, Node> out;
  if (in.is_null()) return out;
  if (!in.is_object()) mismatch(path, "an object", in);
  for (const auto& [key, member] : in.items()) out.emplace(key, decodeNode(member, child(path, key)));
  return out;
}

Node decodeNode(const json& in, const std::string& path) {
  // A null schema becomes an empty Node, so "items": null leaves items empty, and a null document
  // root is reported by decodeSchema.
  if (in.is_null()) return nullptr;
  if (!in.is_object()) mismatch(path, "an object", in);
  auto node = std::make_shared<Schema>();
  // Keys missing from the chain below are ignored without error.
  for (const auto& [key, value] : in.items()) {
    const std::string at = child(path, key);
    if (key == "title") {
      node->title = text(value, at);
    } else if (key == "description") {
      node->description = text(value, at);
    } else if (key == "type") {
      node->type = text(value, at);
    } else if (key == "properties") {
      // The null check keeps properties disengaged for "properties": null, while {} gives an
      // engaged empty map. $defs gets an empty map either way.
      if (!value.is_null()) node->properties = nodeMap(value, at);
    } else if (key == "items") {
      node->items = decodeNode(value, at);
    } else if (key == "$ref") {
      node->ref = text(value, at);
    } else if (key == "$defs") {
      node->defs = nodeMap(value, at);
    } else if (key == "required") {
      if (value.is_null()) continue;
      if (!value.is_array()) mismatch(at, "an array", value);
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Each entry gets its own index path, such as "/required/2"; a null entry is stored as an
        // empty string.
        node->required.push_back(text(value[i], child(at, std::to_string(i))));
      }
    } else if (key == "enum") {
      if (value.is_null()) continue;
      if (!value.is_array()) mismatch(at, "an array", value);
      for (const auto& item : value) node->enumValues.push_back(decodeValue(item));
    } else if (key == "const") {
      // anyValue turns null into nullopt, so "const": null reads the same as an absent key; the
      // same holds for default and additionalProperties.
      node->constValue = anyValue(value);
    } else if (key == "default") {
      node->defaultValue = anyValue(value);
    } else if (key == "format") {
      node->format = text(value, at);
    } else if (key == "minLength") {
      node->minLength = integer(value, at);
    } else if (key == "maxLength") {
      node->maxLength = integer(value, at);
    } else if (key == "pattern") {
      node->pattern = text(value, at);
    } else if (key == "additionalProperties") {
      node->additionalProperties = anyValue(value);
    }
  }
  return node;
}

}  // namespace

util::Result<Node> decodeSchema(std::string_view document) {
  json parsed;
  try {
    parsed = json::parse(document);
  } catch (const json::exception& e) {
    return util::fail(e.what());
  }
  // This second try catches DecodeError from the helpers and any json::exception thrown while
  // reading values.
  try {
    Node root = decodeNode(parsed, "");
    if (!root) return util::fail("/: expected an object, got null");
    return root;
  } catch (const DecodeError& e) {
    return util::fail(e.message);
  } catch (const json::exception& e) {
    return util::fail(e.what());
  }
}

}  // namespace schema
