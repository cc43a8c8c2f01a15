// The MIME type sent with an upload, chosen from the file name's extension.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace api {

// Extension-to-type registry. It starts from a small built-in table; the
// system's MIME databases add entries and replace built-in ones.
class MimeRegistry {
 public:
  // The built-in table only.
  MimeRegistry();

  // The freedesktop shared MIME-info "globs2" format: "weight:type:glob"
  // lines, sorted by falling weight, so the first type given for an
  // extension is the one kept. Globs other than "*.ext" are skipped.
  void addGlobs2(std::string_view content);

  // The mime.types format: "type ext ext ..." lines, "#" comments.
  void addMimeTypes(std::string_view content);

  // Type of an extension with its leading dot, looked up as written and then
  // in lower case; empty when unknown.
  std::string typeByExtension(std::string_view extension) const;

  // Type of a file name or path by its last extension;
  // "application/octet-stream" without one or for an unknown one.
  std::string typeForName(std::string_view name) const;

 private:
  void set(const std::string& extension, std::string_view type);

  std::unordered_map<std::string, std::string> exact_;
  std::unordered_map<std::string, std::string> lower_;
};

// The extension of a name: from its last "." to the end, when no "/" follows
// that dot; empty otherwise. A hidden file's name is all extension.
std::string_view fileExtension(std::string_view name);

// typeForName over the built-in table and this machine's MIME databases,
// loaded once on first use.
std::string MimeTypeForName(std::string_view name);

}  // namespace api
