#include "market/registry.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "api/transport.h"
#include "market/published_locations.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"
#include "term/tty.h"
#include "util/quote.h"
#include "yaml/reader.h"

namespace market {
namespace {

// Registry files are small texts; a body past this is not a registry file.
constexpr std::size_t kMaxRegistryBody = 16 * 1024 * 1024;
constexpr long kRegistryTimeoutMs = 30'000;
constexpr std::size_t kMaxPackageName = 100;

struct DecodeError {
  std::string message;
};

std::string where(const yaml::Value& node) {
  if (node.line == 0) return "";
  return fmt::format("line {}: ", node.line);
}

// A scalar of any kind reads as its text; null and absence leave it empty.
std::string readText(const yaml::Value* node, std::string_view key) {
  if (node == nullptr || node->isNull()) return "";
  if (!node->isScalar()) throw DecodeError{fmt::format("{}{} is not a text", where(*node), key)};
  return node->text;
}

std::vector<std::string> readTexts(const yaml::Value* node, std::string_view key) {
  std::vector<std::string> texts;
  if (node == nullptr || node->isNull()) return texts;
  if (!node->isList()) throw DecodeError{fmt::format("{}{} is not a list", where(*node), key)};
  for (const yaml::Value& item : node->items) texts.push_back(readText(&item, key));
  return texts;
}

// An index is a list of a few thousand entries of a few values each. The
// limits hold while the text is parsed, so an index of millions of empty
// entries, or one whose aliases expand (ten thousand references to one
// large anchor), is refused before it fills memory.
// Built on first use, so that runs that read no index do not build it.
const yaml::Limits& indexLimits() {
  static const yaml::Limits limits{.name = "the index",
                                   .maxBytes = kMaxRegistryBody,
                                   .maxDepth = 64,
                                   .maxNodes = 200'000,
                                   .maxScalarBytes = kMaxRegistryBody,
                                   .aliases = true};
  return limits;
}

std::vector<IndexEntry> decodeIndex(const yaml::Value& root) {
  std::vector<IndexEntry> entries;
  if (root.isNull()) return entries;
  if (!root.isMap()) throw DecodeError{where(root) + "the index is not a mapping"};
  const yaml::Value* list = root.find("entries");
  if (list == nullptr || list->isNull()) return entries;
  if (!list->isList()) throw DecodeError{where(*list) + "entries is not a list"};
  entries.reserve(list->items.size());
  for (const yaml::Value& item : list->items) {
    if (!item.isMap()) throw DecodeError{where(item) + "an entry is not a mapping"};
    IndexEntry entry;
    entry.name = readText(item.find("name"), "name");
    entry.description = readText(item.find("description"), "description");
    entry.author = readText(item.find("author"), "author");
    entry.tags = readTexts(item.find("tags"), "tags");
    entry.category = readText(item.find("category"), "category");
    entry.path = readText(item.find("path"), "path");
    entry.added = readText(item.find("added"), "added");
    entries.push_back(std::move(entry));
  }
  return entries;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The segment as a server that decodes percent escapes reads it.
std::string percentDecoded(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && hexDigit(segment[i + 1]) >= 0 && hexDigit(segment[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(segment[i + 1]) * 16 + hexDigit(segment[i + 2]));
      i += 2;
    } else {
      out += segment[i];
    }
  }
  return out;
}

// Where an entry's package file lies, relative to the registry base: the
// type's folder, then the entry's path with its dot segments resolved.
// Nothing when the path would reach outside the base, since the registry
// base is the only part of its host the user chose to trust: a path that
// climbs above it, starts at the host's root, names another host or scheme,
// or hides a separator or a dot segment in a backslash or a percent escape
// that the server may decode. "?" and "#" would end the URL's path early and
// let it climb where the resolution here did not.
std::optional<std::string> packageFilePath(std::string_view type, std::string_view path) {
  if (path.starts_with('/') || path.find_first_of("\\?#") != std::string_view::npos) return std::nullopt;
  if (path.substr(0, path.find('/')).contains(':')) return std::nullopt;
  std::vector<std::string> segments{fmt::format("{}s", type)};
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view segment = path.substr(start, end - start);
    const std::string decoded = percentDecoded(segment);
    if (decoded.find_first_of("/\\") != std::string::npos) return std::nullopt;
    if (segment == "..") {
      if (segments.empty()) return std::nullopt;
      segments.pop_back();
    } else if (decoded == "." || decoded == "..") {
      if (segment != ".") return std::nullopt;
    } else {
      segments.emplace_back(segment);
    }
    if (end == path.size()) break;
    start = end + 1;
  }
  return text::Join(segments, "/");
}

}  // namespace

bool isPackageType(std::string_view type) {
  return std::ranges::find(kPackageTypes, type) != kPackageTypes.end();
}

util::Status validatePackageName(std::string_view name) {
  bool valid = !name.empty() && name.size() <= kMaxPackageName && name[0] >= 'a' && name[0] <= 'z' &&
               std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
  if (!valid) return util::fail(fmt::format("invalid package name {}", util::quote(name)));
  return {};
}

std::string getRegistryURL() {
  const char* value = std::getenv("QV_MARKET_REGISTRY");
  if (value == nullptr || *value == '\0') return std::string(MarketRegistryDefaultBase);
  std::string base(value);
  if (base.ends_with('/')) base.pop_back();
  return base;
}

util::Result<std::string> fetchURL(const std::string& url) {
  api::transport::Request request;
  request.url = url;
  request.timeoutMs = kRegistryTimeoutMs;
  request.followRedirects = true;
  request.keepHTTPS = true;
  request.maxBodyBytes = kMaxRegistryBody;
  auto response = api::transport::Perform(request);
  // The URL holds the registry's own text (an entry's path): keep it from
  // driving the terminal the error is printed on.
  const std::string shown = term::ErrorText(url);
  if (!response) return util::wrap(fmt::format("failed to fetch {}", shown), response.error());
  if (response->status != 200) {
    return util::failHTTP(int(response->status), fmt::format("failed to fetch {}: HTTP {}", shown, response->status));
  }
  return std::move(response->body);
}

util::Result<std::vector<IndexEntry>> fetchIndex(std::string_view type) {
  auto body = fetchURL(fmt::format("{}/{}s/_index.yaml", getRegistryURL(), type));
  if (!body) return std::unexpected(body.error());
  std::vector<IndexEntry> entries;
  auto root = yaml::ReadOne(*body, indexLimits());
  if (!root) return util::fail(fmt::format("failed to parse index for {}: {}", type, term::ErrorText(root.error().message)));
  try {
    entries = decodeIndex(*root);
  } catch (const DecodeError& e) {
    return util::fail(fmt::format("failed to parse index for {}: {}", type, term::ErrorText(e.message)));
  }
  std::erase_if(entries, [&](const IndexEntry& entry) {
    return !validatePackageName(entry.name) || !packageFilePath(type, entry.path);
  });
  return entries;
}

util::Result<std::vector<RegistryPackage>> fetchAllPackages(std::string_view typeFilter,
                                                            std::vector<std::string>& skipped) {
  if (!typeFilter.empty() && !isPackageType(typeFilter)) {
    return util::fail(fmt::format("invalid type {} (valid: skill, prompt, agent, bundle)", util::quote(typeFilter)));
  }
  std::vector<RegistryPackage> packages;
  for (std::string_view type : kPackageTypes) {
    if (!typeFilter.empty() && type != typeFilter) continue;
    auto entries = fetchIndex(type);
    if (!entries) {
      skipped.push_back(fmt::format("skipped the {} index: {}", type, entries.error().message));
      continue;
    }
    for (IndexEntry& entry : *entries) packages.push_back({std::move(entry), std::string(type)});
  }
  return packages;
}

util::Result<IndexEntry> findPackage(std::string_view type, std::string_view name) {
  auto entries = fetchIndex(type);
  if (!entries) return std::unexpected(entries.error());
  for (IndexEntry& entry : *entries) {
    if (entry.name == name) return std::move(entry);
  }
  return util::fail(fmt::format("{} {} not found in community registry", type, util::quote(name)));
}

util::Result<std::string> fetchPackageYAML(std::string_view type, std::string_view name) {
  auto entry = findPackage(type, name);
  if (!entry) return std::unexpected(entry.error());
  // fetchIndex kept only entries whose path resolves.
  return fetchURL(fmt::format("{}/{}", getRegistryURL(), packageFilePath(type, entry->path).value_or("")));
}

util::Result<std::string> fetchPackageReadme(std::string_view type, std::string_view name) {
  return fetchURL(fmt::format("{}/{}s/{}/README.md", getRegistryURL(), type, name));
}

std::vector<RegistryPackage> filterByCategory(std::vector<RegistryPackage> packages, std::string_view category) {
  std::erase_if(packages, [&](const RegistryPackage& p) { return !text::EqualFold(p.entry.category, category); });
  return packages;
}

std::vector<RegistryPackage> filterByTag(std::vector<RegistryPackage> packages, std::string_view tag) {
  std::erase_if(packages, [&](const RegistryPackage& p) {
    return std::ranges::none_of(p.entry.tags, [&](const std::string& t) { return text::EqualFold(t, tag); });
  });
  return packages;
}

std::vector<RegistryPackage> rankPackages(const std::vector<RegistryPackage>& packages,
                                          const std::vector<std::string>& terms) {
  std::vector<std::pair<int, const RegistryPackage*>> scored;
  for (const RegistryPackage& p : packages) {
    const std::string name = text::ToLower(p.entry.name);
    const std::string description = text::ToLower(p.entry.description);
    const std::string category = text::ToLower(p.entry.category);
    std::vector<std::string> tags;
    for (const std::string& tag : p.entry.tags) tags.push_back(text::ToLower(tag));
    int score = 0;
    for (const std::string& term : terms) {
      if (name.contains(term)) score += 10;
      if (std::ranges::any_of(p.entry.tags, [&](const std::string& t) { return text::EqualFold(t, term); })) score += 5;
      if (std::ranges::any_of(tags, [&](const std::string& t) { return t.contains(term); })) score += 3;
      if (description.contains(term)) score += 2;
      if (category.contains(term)) score += 1;
    }
    if (score > 0) scored.emplace_back(score, &p);
  }
  // Deliberately this exchange sort and not a stable sort: see the header.
  for (std::size_t i = 0; i < scored.size(); ++i) {
    for (std::size_t j = i + 1; j < scored.size(); ++j) {
      if (scored[j].first > scored[i].first) std::swap(scored[i], scored[j]);
    }
  }
  std::vector<RegistryPackage> ranked;
  ranked.reserve(scored.size());
  for (const auto& [score, p] : scored) ranked.push_back(*p);
  return ranked;
}

}  // namespace market
