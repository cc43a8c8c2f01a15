// A set of schema files with the cache of their decoded roots. The program
// uses one, over the built-in files (`builtinLibrary`); tests build their own
// over files of their making.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "schema/schema.h"
#include "util/embedded_file.h"

namespace schema {

// Called for every node a walk reaches: where it is ("file#/properties/x"),
// the node, and the file it belongs to.
using Visitor = std::function<void(std::string_view path, const Schema& node, std::string_view file)>;

class Library {
 public:
  explicit Library(std::span<const util::EmbeddedFile> files) : files_(files) {}

  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // See the free functions of schema.h, which run on the built-in library.
  util::Result<Node> Load(std::string_view file);
  util::Result<Node> ResolveRef(std::string_view ref, std::string_view currentFile);
  util::Result<Node> ResolveSchema(const Node& node, std::string_view currentFile);

  // Visits every node of `file` depth first: the node, then the target of
  // its `$ref` (in the target's own file), its properties in name order, its
  // items and its `$defs`. Fails on the first reference that does not
  // resolve, and, instead of looping on a reference back to an enclosing
  // node, when the walk goes deeper than MaxDepth.
  util::Status Walk(std::string_view file, const Visitor& visit);

 private:
  util::Status walk(const Node& node, std::string_view file, const std::string& path, int depth,
                    const Visitor& visit);

  std::span<const util::EmbeddedFile> files_;
  // Only grows; a failed decode is not stored, so the next call tries again.
  std::map<std::string, Node, std::less<>> cache_;
  std::mutex mutex_;
};

// The library over the files built into the program: the process-wide cache.
Library& builtinLibrary();

// Decodes one schema document from JSON text.
util::Result<Node> decodeSchema(std::string_view json);

// The file a reference points into: its file part, or `currentFile` when it
// names none.
std::string_view refFile(std::string_view ref, std::string_view currentFile);

}  // namespace schema
