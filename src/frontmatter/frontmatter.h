// The markdown document dialect of tasks, notes and comments: a block of
// "key: value" lines between two "---" lines, then the body. Every value is
// text or a list of texts; there are no numbers, dates, nested maps or
// escapes. The reader is forgiving: it never fails, it ignores what it does
// not understand, and a document without the delimiters is all body.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace frontmatter {

// A single text or a list of texts.
using Value = std::variant<std::string, std::vector<std::string>>;
// Keys are case-sensitive.
using Fields = std::map<std::string, Value, std::less<>>;

struct Document {
  Fields fields;  // empty when not found
  std::string body;
  bool found = false;
};

// Splits a document into its frontmatter fields and its body. Without a
// frontmatter block the body is the whole document, untrimmed. A leading
// byte-order mark is read past either way.
Document Parse(std::string_view document);

// The value of `key` when it is a single text (possibly empty); null when the
// key is absent or holds a list.
const std::string* SingleValue(const Fields& fields, std::string_view key);
// The value of `key` when it is a single non-empty text.
const std::string* NonEmptySingleValue(const Fields& fields, std::string_view key);
// The value of `key` when it is a list (possibly empty).
const std::vector<std::string>* ListValue(const Fields& fields, std::string_view key);

// The first non-empty line of the body with its heading marks removed; empty
// when the body has none.
std::string DeriveTitleFromBody(std::string_view body);

// A kickoff or deadline as the service takes it: dates and date-times in
// the usual spellings become RFC 3339 in UTC; anything else is passed on as
// typed (trimmed), for the service to judge.
std::string NormalizeDeadline(std::string_view date);

}  // namespace frontmatter
