// The one YAML reader: libyaml's event parser, which refuses text that is
// not YAML, feeding one builder that stops as soon as a document passes its
// limits, so no input is ever built beyond them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"
#include "yaml/value.h"

namespace yaml {

struct Limits {
  // What the input is called in messages ("the configuration is larger
  // than ...").
  std::string name = "the document";
  // The text itself, checked before parsing starts.
  std::size_t maxBytes = 1 << 20;
  // Collections inside collections.
  int maxDepth = 64;
  // Nodes (scalars and collections) of one document, aliases expanded.
  std::size_t maxNodes = 100000;
  // Scalar bytes that aliases copy in one document: ten thousand references
  // to one large anchor are a small text and a huge value.
  std::size_t maxScalarBytes = 16 << 20;
  // Anchors and aliases are expanded within the limits; refused when false.
  bool aliases = true;
};

// Reads a stream one document at a time. After a failure, or at the end,
// there is nothing more to read: a broken document ends the stream.
class Reader {
 public:
  Reader(std::string_view text, Limits limits);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The next document's root (null for an empty document), or none at the
  // end of the stream. Errors: the text is not YAML ("line 3, column 1:
  // ..."), a limit is passed, an alias where aliases are refused, a key
  // that repeats in its mapping or is not a scalar.
  util::Result<std::optional<Value>> Next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A text that holds at most one document: its root, null when empty.
util::Result<Value> ReadOne(std::string_view text, const Limits& limits);

}  // namespace yaml
