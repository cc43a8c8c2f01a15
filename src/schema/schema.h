// The JSON Schemas built into the program, which describe its resource kinds
// and file formats, and the catalogue of the resources `explain` documents.
// Nodes are decoded on demand, cached for the rest of the run and shared by
// every caller; a decoded node never changes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace schema {

// A JSON value of a keyword that may hold any kind (`enum` items, `const`,
// `default`, `additionalProperties`), kept with its JSON kind.
struct Value {
  enum class Kind { Null, Text, Number, Bool, List, Object };

  Kind kind = Kind::Null;
  std::string text;
  double number = 0;
  bool boolean = false;
  std::vector<Value> items;              // List
  std::map<std::string, Value> members;  // Object, in key order

  bool operator==(const Value&) const = default;
};

struct Schema;

// Nodes are shared: the cache, the trees that contain them and every caller
// hold the same immutable node.
using Node = std::shared_ptr<const Schema>;

// One node of a schema document: the subset of JSON Schema the program
// reads. Every other keyword ($schema, $id, ...) is dropped on decoding.
struct Schema {
  std::string title;
  std::string description;
  std::string type;  // a single type name; a list of types does not decode
  // Absent and empty differ: `{}` is a present, empty map.
  std::optional<std::map<std::string, Node>> properties;
  Node items;       // element schema of an array; null when absent
  std::string ref;  // `$ref`: "file.json#/path", "#/path" or "file.json"
  std::map<std::string, Node> defs;  // `$defs`, also holding explanatory notes
  std::vector<std::string> required;
  std::vector<Value> enumValues;
  // A JSON null in `const` or `default` counts as absent.
  std::optional<Value> constValue;
  std::optional<Value> defaultValue;
  std::string format;
  std::optional<std::int64_t> minLength;
  std::optional<std::int64_t> maxLength;
  std::string pattern;
  std::optional<Value> additionalProperties;  // held, never interpreted
};

// One row of the resource catalogue.
struct ResourceInfo {
  std::string_view name;        // the word the user types
  std::string_view schemaFile;  // file name inside `schemas/`
  std::string_view format;      // how users write the resource
  std::string_view kind;        // the kind shown to users
};

// The catalogue of the resources `explain` documents, in listing order.
inline constexpr std::array<ResourceInfo, 9> Resources{{
    {"task", "task.v1.schema.json", "Markdown (.md)", "Task"},
    {"note", "note.v1.schema.json", "Markdown (.md)", "Note"},
    {"board", "board.v1.schema.json", "YAML (.yaml)", "Board"},
    {"budget", "budget.v1.schema.json", "YAML (.yaml)", "Budget"},
    {"expense", "expense.v1.schema.json", "YAML (.yaml)", "Expense"},
    {"account", "account.v1.schema.json", "YAML (.yaml)", "Account"},
    {"income", "income.v1.schema.json", "YAML (.yaml)", "Income"},
    {"skill", "skill.v1.schema.json", "API-only", "Skill"},
    {"resource", "resource.v1.schema.json", "YAML (.yaml)", "Resource"},
}};

// A catalogue row with the decoded root of its schema file.
struct Resource {
  ResourceInfo info;
  Node root;
};

// How deep a walk through a schema may go before it is taken for a $ref
// that refers back to a node containing it. The built-in schemas nest a
// handful of levels.
inline constexpr int MaxDepth = 32;

// The decoded root node of the built-in file `schemas/<file>`, decoded once
// per run.
util::Result<Node> LoadSchema(std::string_view file);

// The catalogue row whose name is exactly `name` (case-sensitive) and the
// root node of its schema.
util::Result<Resource> LoadResource(std::string_view name);

// The node a `$ref` text designates; `currentFile` is the file of the node
// that holds the reference, used when the reference names no file.
util::Result<Node> ResolveRef(std::string_view ref, std::string_view currentFile);

// The node itself, or the node its `$ref` designates (one level only). A
// referring node's own description wins over the target's, on a copy: the
// cached target is never changed.
util::Result<Node> ResolveSchema(const Node& node, std::string_view currentFile);

// Whether `property` is in the node's `required` list (exact comparison).
bool IsRequired(const Schema& node, std::string_view property);

}  // namespace schema
