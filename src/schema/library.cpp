/*
 * Loads schema files from a span of embedded files, decodes each once into a cached Node tree, and
 * follows $ref strings of the form "file#/path" to nodes in the same or another file. Load fills
 * the cache under the mutex. ResolveRef loads the target file and descends through the fragment,
 * and ResolveSchema applies it to a node carrying a $ref. walk visits a whole file, following
 * references and stopping cycles by depth.
 */
#include "schema/library.h"

#include <fmt/format.h>

#include "schema/embedded.h"
#include "util/quote.h"

namespace schema {
namespace {

// Splits at every "/", keeping empty segments: "a//b/" gives a, "", b, "".
std::vector<std::string_view> splitSegments(std::string_view text) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      segments.push_back(text.substr(start));
      return segments;
    }
    segments.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

const Node* findChild(const std::map<std::string, Node>& map, std::string_view name) {
  auto it = map.find(std::string(name));
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

std::string_view refFile(std::string_view ref, std::string_view currentFile) {
  // Everything before "#" is the file, or the whole ref when there is no "#". For example,
  // "#/$defs/Money" names no file and resolves in currentFile.
  std::string_view file = ref.substr(0, ref.find('#'));
  return file.empty() ? currentFile : file;
}

util::Result<Node> Library::Load(std::string_view file) {
  // The whole load, decode included, runs under the lock, so two threads asking for one file
  // decode it once.
  std::lock_guard lock(mutex_);
  if (auto it = cache_.find(file); it != cache_.end()) return it->second;

  const util::EmbeddedFile* embedded = util::findEmbedded(files_, file);
  if (embedded == nullptr) return util::fail(fmt::format("schema file not found: {}", file));

  auto root = decodeSchema(embedded->data);
  if (!root) return util::wrap(fmt::format("invalid schema {}", file), root.error());
  // The cache and every caller share this Node tree, which is why ResolveSchema copies a node
  // before changing it.
  cache_.emplace(std::string(file), *root);
  return *root;
}

util::Result<Node> Library::ResolveRef(std::string_view ref, std::string_view currentFile) {
  std::size_t hash = ref.find('#');
  std::string_view fragment = hash == std::string_view::npos ? std::string_view{} : ref.substr(hash + 1);
  std::string_view file = refFile(ref, currentFile);

  auto root = Load(file);
  if (!root) return root;
  // An empty fragment (no "#", or a bare "#") or "/" gives the file's root.
  if (fragment.empty() || fragment == "/") return root;

  std::string_view path = fragment;
  if (path.starts_with('/')) path.remove_prefix(1);

  Node node = *root;
  for (std::string_view segment : splitSegments(path)) {
    // Only "$defs" and "defs" segments are skipped; every other segment is a name looked up in the
    // current node's defs, then its properties. For "#/$defs/Money/amount", Money is found in the
    // root's defs, then amount in Money's defs or properties.
    if (segment == "$defs" || segment == "defs") continue;
    const Node* next = findChild(node->defs, segment);
    if (next == nullptr && node->properties) next = findChild(*node->properties, segment);
    // A name that is present but maps to an empty Node fails like a missing one.
    if (next == nullptr || !*next) {
      return util::fail(
          fmt::format("cannot resolve ref fragment {} in {}", util::quote(fragment), file));
    }
    node = *next;
  }
  return node;
}

util::Result<Node> Library::ResolveSchema(const Node& node, std::string_view currentFile) {
  if (!node) return util::fail("no schema node to resolve");
  if (node->ref.empty()) return node;

  auto target = ResolveRef(node->ref, currentFile);
  if (!target) return target;

  // The referring property usually says what the shared definition means in
  // its place ("current balance" for a money definition); that wins.
  if (!node->description.empty() && node->description != (*target)->description) {
    // Copying keeps the cached target unchanged for other references to it.
    auto copy = std::make_shared<Schema>(**target);
    copy->description = node->description;
    return Node(std::move(copy));
  }
  return target;
}

util::Status Library::Walk(std::string_view file, const Visitor& visit) {
  auto root = Load(file);
  if (!root) return util::fail(root.error().message);
  return walk(*root, file, fmt::format("{}#", file), 0, visit);
}

util::Status Library::walk(const Node& node, std::string_view file, const std::string& path, int depth,
                           const Visitor& visit) {
  // The depth check comes before visit, so a node past MaxDepth is never visited. A reference
  // cycle ends here, with a path whose " -> " hops show the chain.
  if (depth > MaxDepth) {
    return util::fail(fmt::format(
        "schema {} nests deeper than {} levels at {}: a $ref refers back to a node that contains it",
        file, MaxDepth, path));
  }
  visit(path, *node, file);

  if (!node->ref.empty()) {
    auto target = ResolveRef(node->ref, file);
    if (!target) return util::wrap(fmt::format("{}: $ref {}", path, util::quote(node->ref)), target.error());
    // Nodes under the target belong to the target's file, so the target's own file-less refs
    // resolve there.
    std::string_view targetFile = refFile(node->ref, file);
    auto status = walk(*target, targetFile, fmt::format("{} -> {}", path, node->ref), depth + 1, visit);
    if (!status) return status;
  }
  if (node->properties) {
    for (const auto& [name, property] : *node->properties) {
      if (!property) continue;
      auto status = walk(property, file, fmt::format("{}/properties/{}", path, name), depth + 1, visit);
      if (!status) return status;
    }
  }
  if (node->items) {
    auto status = walk(node->items, file, path + "/items", depth + 1, visit);
    if (!status) return status;
  }
  for (const auto& [name, def] : node->defs) {
    if (!def) continue;
    auto status = walk(def, file, fmt::format("{}/$defs/{}", path, name), depth + 1, visit);
    if (!status) return status;
  }
  return {};
}

Library& builtinLibrary() {
  // The function-local static is built on the first call, once even with concurrent callers, and
  // lives for the rest of the process.
  static Library library(embeddedFiles());
  return library;
}

}  // namespace schema
