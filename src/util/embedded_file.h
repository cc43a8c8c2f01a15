// Data files built into the executable at build time (cmake/embed_files.cmake
// generates the tables): constant data, nothing is read, parsed or copied
// until a command asks for a file.
#pragma once

#include <span>
#include <string_view>

namespace util {

struct EmbeddedFile {
  std::string_view name;  // file name inside its folder, e.g. "task.v1.schema.json"
  std::string_view data;  // the file's bytes
};

// The file of exactly that name, or nullptr.
inline const EmbeddedFile* findEmbedded(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const auto& file : files) {
    if (file.name == name) return &file;
  }
  return nullptr;
}

}  // namespace util
