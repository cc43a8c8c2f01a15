/*
 * Maps file extensions to MIME types for uploads. A registry starts from a built-in table and is
 * then overlaid by a globs2 file and a mime.types file, each taken from the first readable of its
 * candidate paths. Every entry is stored under the extension as written and under its lower-case
 * form, so a lookup tries the exact spelling first and then falls back to lower case. Within one
 * file the first type given for an extension wins, while a later file replaces an earlier one.
 * MimeTypeForName builds one shared registry on first use and answers by the name's last
 * extension.
 */
#include "api/mime.h"

#include <span>
#include <unordered_set>
#include <vector>

#include "fileio/read_file.h"

namespace api {
namespace {

// The answer for a name with no extension or an unknown one.
constexpr std::string_view kOctetStream = "application/octet-stream";

struct BuiltinType {
  std::string_view extension;
  std::string_view type;
};

constexpr BuiltinType kBuiltinTypes[] = {
    {".avif", "image/avif"},
    {".css", "text/css; charset=utf-8"},
    {".gif", "image/gif"},
    {".htm", "text/html; charset=utf-8"},
    {".html", "text/html; charset=utf-8"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".js", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".wasm", "application/wasm"},
    {".webp", "image/webp"},
    {".xml", "text/xml; charset=utf-8"},
};

// The desktop database has the wider coverage; mime.types is the registry
// web servers use, so it is read last and wins where both name a type.
constexpr std::string_view kGlobsFiles[] = {
    "/usr/local/share/mime/globs2",
    "/usr/share/mime/globs2",
};
// Only the first readable path in this list is used; the others are not merged.
constexpr std::string_view kMimeTypesFiles[] = {
    "/etc/mime.types",
    "/etc/apache2/mime.types",
    "/etc/apache/mime.types",
    "/etc/httpd/conf/mime.types",
};

// Folds ASCII letters only, so bytes outside A-Z, including non-ASCII, pass through unchanged.
std::string toLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Splits on LF and drops a trailing CR, so CRLF files parse too. A last line without a newline is
// still returned, and a final newline adds no empty line: "a\nb\n" gives "a" and "b".
std::vector<std::string_view> lines(std::string_view content) {
  std::vector<std::string_view> out;
  while (!content.empty()) {
    size_t end = content.find('\n');
    std::string_view line = content.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return out;
}

// Splits on runs of spaces and tabs, so no field is ever empty and a blank line gives no fields.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The first of the candidate files that can be read, or nothing.
bool readFirst(std::span<const std::string_view> paths, std::string& content) {
  for (std::string_view path : paths) {
    // The system's tables are tens of kilobytes; a file far past that is
    // not one, and is passed over like an unreadable one.
    auto read = fileio::ReadRegularFile(std::string(path), 16u << 20);
    if (!read) continue;
    content = std::move(*read);
    return true;
  }
  return false;
}

}  // namespace

MimeRegistry::MimeRegistry() {
  for (const BuiltinType& entry : kBuiltinTypes) set(std::string(entry.extension), entry.type);
}

// exact_ always takes the newest type. lower_ is overwritten only by an extension already in lower
// case, or when its lowered key is new, so setting ".C" after ".c" leaves lower_[".c"] unchanged.
void MimeRegistry::set(const std::string& extension, std::string_view type) {
  exact_[extension] = std::string(type);
  // A case-sensitive entry such as ".C" must not hide the lower-case ".c"
  // when the name is looked up in lower case.
  std::string lowered = toLower(extension);
  if (lowered == extension || !lower_.contains(lowered)) lower_[lowered] = std::string(type);
}

void MimeRegistry::addGlobs2(std::string_view content) {
  // seen lets only the first line for an extension count within this file; it lives for one call,
  // so a later file still overrides.
  std::unordered_set<std::string> seen;
  for (std::string_view line : lines(content)) {
    if (line.empty() || line.front() == '#') continue;
    // weight:type:glob[:flags]
    size_t first = line.find(':');
    if (first == std::string_view::npos) continue;
    size_t second = line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view type = line.substr(first + 1, second - first - 1);
    std::string_view glob = line.substr(second + 1);
    // Cuts off a trailing flags field.
    glob = glob.substr(0, glob.find(':'));
    // Needs "*." plus at least one character: "*.png" becomes ".png" after the star is dropped.
    if (type.empty() || glob.size() < 3 || glob.substr(0, 2) != "*.") continue;
    std::string extension(glob.substr(1));
    // Globs with a wildcard or bracket after the dot cannot name one extension.
    if (extension.find_first_of("*?[") != std::string::npos) continue;
    if (!seen.insert(extension).second) continue;
    set(extension, type);
  }
}

void MimeRegistry::addMimeTypes(std::string_view content) {
  std::unordered_set<std::string> seen;
  for (std::string_view line : lines(content)) {
    std::vector<std::string_view> words = fields(line);
    // Skips comment lines and lines with a type but no extensions; fields never returns an empty
    // word, so front() has a character.
    if (words.size() < 2 || words.front().front() == '#') continue;
    for (size_t i = 1; i < words.size(); ++i) {
      // An inline comment ends the line's extension list.
      if (words[i].front() == '#') break;
      std::string extension(1, '.');
      extension += words[i];
      if (!seen.insert(extension).second) continue;
      set(extension, words.front());
    }
  }
}

std::string MimeRegistry::typeByExtension(std::string_view extension) const {
  // The spelling as written is tried first, so ".C" and ".c" can map to different types.
  if (auto it = exact_.find(std::string(extension)); it != exact_.end()) return it->second;
  if (auto it = lower_.find(toLower(extension)); it != lower_.end()) return it->second;
  return {};
}

std::string MimeRegistry::typeForName(std::string_view name) const {
  std::string_view extension = fileExtension(name);
  if (extension.empty()) return std::string(kOctetStream);
  std::string type = typeByExtension(extension);
  return type.empty() ? std::string(kOctetStream) : type;
}

std::string_view fileExtension(std::string_view name) {
  // Scans backwards and stops at '/', so "dir.d/file" has no extension, "a.tar.gz" gives ".gz",
  // and ".bashrc" gives ".bashrc".
  for (size_t i = name.size(); i > 0; --i) {
    char c = name[i - 1];
    if (c == '/') break;
    if (c == '.') return name.substr(i - 1);
  }
  return {};
}

std::string MimeTypeForName(std::string_view name) {
  // The language runs this initializer once, even when first calls overlap; content is simply
  // overwritten by the second read.
  static const MimeRegistry registry = [] {
    MimeRegistry loaded;
    std::string content;
    if (readFirst(kGlobsFiles, content)) loaded.addGlobs2(content);
    if (readFirst(kMimeTypesFiles, content)) loaded.addMimeTypes(content);
    return loaded;
  }();
  return registry.typeForName(name);
}

}  // namespace api
