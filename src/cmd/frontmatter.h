// The frontmatter reader lives in frontmatter/frontmatter.h; these names stay
// for the command code that uses them.
#pragma once

#include "frontmatter/frontmatter.h"

namespace cmd {

using FrontmatterValue = frontmatter::Value;
using FrontmatterFields = frontmatter::Fields;
using Frontmatter = frontmatter::Document;

// Each wrapper here hands its arguments unchanged to the frontmatter library function of matching
// name and returns that result as is. Parsing rules and lookups of missing or empty keys therefore
// behave exactly as the library defines them.
inline Frontmatter parseFrontmatter(std::string_view document) { return frontmatter::Parse(document); }
inline const std::string* singleValue(const FrontmatterFields& fields, std::string_view key) {
  return frontmatter::SingleValue(fields, key);
}
// Differs from singleValue only in calling NonEmptySingleValue; the returned pointer comes
// straight from the library.
inline const std::string* nonEmptySingleValue(const FrontmatterFields& fields, std::string_view key) {
  return frontmatter::NonEmptySingleValue(fields, key);
}
inline const std::vector<std::string>* listValue(const FrontmatterFields& fields, std::string_view key) {
  return frontmatter::ListValue(fields, key);
}
inline std::string deriveTitleFromBody(std::string_view body) { return frontmatter::DeriveTitleFromBody(body); }
inline std::string normalizeDeadline(std::string_view date) { return frontmatter::NormalizeDeadline(date); }

}  // namespace cmd
