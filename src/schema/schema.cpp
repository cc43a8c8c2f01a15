/*
 * Forwards schema loading and `$ref` resolution to the built-in library, and pairs catalogue rows
 * with their decoded schema roots.
 */
#include "schema/schema.h"

#include <algorithm>

#include <fmt/format.h>

#include "schema/library.h"
#include "util/quote.h"

namespace schema {

util::Result<Node> LoadSchema(std::string_view file) {
  return builtinLibrary().Load(file);
}

util::Result<Resource> LoadResource(std::string_view name) {
  // Linear search of the catalogue by exact name; a schema that fails to decode fails the lookup
  // with the library's error.
  for (const ResourceInfo& info : Resources) {
    if (info.name != name) continue;
    auto root = LoadSchema(info.schemaFile);
    if (!root) return std::unexpected(root.error());
    return Resource{info, *root};
  }
  return util::fail(fmt::format("unknown resource {}. Use 'qv explain' to list available resources",
                                util::quote(name)));
}

util::Result<Node> ResolveRef(std::string_view ref, std::string_view currentFile) {
  return builtinLibrary().ResolveRef(ref, currentFile);
}

util::Result<Node> ResolveSchema(const Node& node, std::string_view currentFile) {
  return builtinLibrary().ResolveSchema(node, currentFile);
}

// Exact, case-sensitive membership test on the node's `required` list.
bool IsRequired(const Schema& node, std::string_view property) {
  return std::ranges::find(node.required, property) != node.required.end();
}

}  // namespace schema
