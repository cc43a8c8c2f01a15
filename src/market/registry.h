// The community registry that `market` reads: a tree of static files, one
// index per package type, fetched over HTTP(S) without any credential.
// Everything the registry sends is outside input: bodies are capped,
// redirects stay on http and https, and package names are checked before
// they become part of a URL or a file name.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace market {

// The package types, in the order `market list` and `search` read them. A
// type's folder in the registry is its name followed by "s".
inline constexpr std::array<std::string_view, 4> kPackageTypes{"skill", "prompt", "agent", "bundle"};

// One entry of a type's `_index.yaml`.
struct IndexEntry {
  std::string name;
  std::string description;
  std::string author;
  std::vector<std::string> tags;
  std::string category;
  std::string path;  // the package file, inside the type's folder
  std::string added;
};

// An index entry with the type whose index it came from.
struct RegistryPackage {
  IndexEntry entry;
  std::string type;
};

// Whether `type` is one of kPackageTypes (case-sensitive).
bool isPackageType(std::string_view type);

// Package names are lower-case words joined by dashes, at most 100
// characters; "invalid package name %q" otherwise.
util::Status validatePackageName(std::string_view name);

// QV_MARKET_REGISTRY without one trailing "/", or the public registry.
std::string getRegistryURL();

// The body of a 200 reply to a plain GET, at most 16 MiB.
util::Result<std::string> fetchURL(const std::string& url);

// The entries of one type's index, in index order. Entries whose names are
// not package names are left out: nothing could be shown or installed
// under them; so are entries whose paths would lead outside the registry's
// base, since the files there are not the registry's.
util::Result<std::vector<IndexEntry>> fetchIndex(std::string_view type);

// The entries of every index (or of the one type `typeFilter` names), each
// with its type. A type whose index cannot be read is skipped, so an
// unreachable registry reads as an empty one; each skipped index adds to
// `skipped` a line naming it and the cause, so the user can tell a failing
// registry from an empty one. Fails only on a bad filter.
util::Result<std::vector<RegistryPackage>> fetchAllPackages(std::string_view typeFilter,
                                                            std::vector<std::string>& skipped);

// The index entry of a package; "%s %q not found in community registry".
util::Result<IndexEntry> findPackage(std::string_view type, std::string_view name);

// The bytes of a package's file, as its index entry locates it.
util::Result<std::string> fetchPackageYAML(std::string_view type, std::string_view name);

// The package's README.md.
util::Result<std::string> fetchPackageReadme(std::string_view type, std::string_view name);

// The packages whose category, or one of whose tags, equals the text
// ignoring case.
std::vector<RegistryPackage> filterByCategory(std::vector<RegistryPackage> packages, std::string_view category);
std::vector<RegistryPackage> filterByTag(std::vector<RegistryPackage> packages, std::string_view tag);

// The packages that match at least one of the (lower-case) terms, best
// first: 10 for a term in the name, 5 for a tag equal to it and 3 more for a
// tag containing it, 2 for the description, 1 for the category. Ties keep
// the order the ranking's exchange sort leaves them in, which is not always
// index order; users have seen that order, so it is kept.
std::vector<RegistryPackage> rankPackages(const std::vector<RegistryPackage>& packages,
                                          const std::vector<std::string>& terms);

}  // namespace market
