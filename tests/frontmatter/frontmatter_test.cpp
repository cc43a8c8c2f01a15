/*
 * frontmatter::Parse splits a document into Fields, each key holding either one string or a list,
 * and a body, with found telling whether a delimited block was present. The accessors SingleValue,
 * NonEmptySingleValue and ListValue then read Fields by form. DeriveTitleFromBody and
 * NormalizeDeadline each turn one string into another. The tests are tables checked in loops, and
 * describe renders Fields so that a failed comparison shows both sides readably.
 */
#include "frontmatter/frontmatter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace frontmatter_test {

using frontmatter::Fields;
using List = std::vector<std::string>;

// Prints each entry as key="v" or key=["a","b",], in the order Fields iterates. Any alternative
// that is not a string is read as a List.
std::string describe(const frontmatter::Fields& fields) {
  std::ostringstream out;
  for (const auto& [key, value] : fields) {
    out << key << '=';
    if (const auto* single = std::get_if<std::string>(&value)) {
      out << '"' << *single << "\" ";
    } else {
      out << '[';
      for (const auto& item : std::get<List>(value)) out << '"' << item << "\",";
      out << "] ";
    }
  }
  return out.str();
}

// When found is false, fields are empty and body is the whole document as given, untrimmed.
struct Case {
  const char* label;
  std::string document;
  frontmatter::Fields fields;
  std::string body;
  bool found;
};

TEST(ParseFrontmatter, ReadsTheDialect) {
  // Some rules are less obvious from the labels. The closing delimiter is found by searching the
  // text, so "---extra" closes the block and "extra" begins the body, and a four-dash line leaves
  // "-" in the body. Only one leading byte-order mark is skipped. With carriage-return line ends
  // the body keeps its inner "\r\n". An empty value opens a list that later "- " lines fill, and a
  // repeated key replaces the earlier value even when the two forms differ.
  const Case cases[] = {
      {"plain keys and body", "---\ntitle: Fix login\nstatus: todo\n---\nThe body\n",
       {{"title", "Fix login"}, {"status", "todo"}}, "The body", true},
      {"no frontmatter keeps the whole untrimmed document", "# Fix login\n\ntext\n", {}, "# Fix login\n\ntext\n",
       false},
      {"white space before the opening delimiter", "\n \t\n---\ntitle: x\n---\nb", {{"title", "x"}}, "b", true},
      {"a byte-order mark is read past", "\xEF\xBB\xBF---\ntitle: x\n---\nb", {{"title", "x"}}, "b", true},
      {"a byte-order mark is no part of a body without frontmatter", "\xEF\xBB\xBF# T\n", {}, "# T\n", false},
      {"only the leading byte-order mark is read past", "\xEF\xBB\xBF\xEF\xBB\xBF---\nt: x\n---\n", {},
       "\xEF\xBB\xBF---\nt: x\n---\n", false},
      {"other text before the delimiter", "x\n---\ntitle: x\n---\nb", {}, "x\n---\ntitle: x\n---\nb", false},
      {"no closing delimiter", "---\ntitle: x\nbody\n", {}, "---\ntitle: x\nbody\n", false},
      {"text after the opening dashes belongs to the block", "---title: x\n---\nb", {{"title", "x"}}, "b", true},
      {"empty block", "---\n---\n\nbody\n", {}, "body", true},
      {"body white space trimmed, inner lines kept", "---\nt: x\n---\n\n  one\n\ntwo  \n\n", {{"t", "x"}},
       "one\n\ntwo", true},
      {"carriage-return line ends", "---\r\ntitle: x\r\ntags:\r\n- a\r\n- b\r\n---\r\nline1\r\nline2\r\n",
       {{"title", "x"}, {"tags", List{"a", "b"}}}, "line1\r\nline2", true},
      {"closing delimiter found by text search", "---\ntitle: x\n---extra\nbody", {{"title", "x"}}, "extra\nbody",
       true},
      {"a four-dash line closes the block too", "---\ntitle: x\n----\nbody", {{"title", "x"}}, "-\nbody", true},
      {"quotes stripped, inner apostrophe and hash kept",
       "---\na: \"Quoted\"\nb: 'Single'\nc: it's mine\nd: a # b\ne: \"'mixed'\"\n---\n",
       {{"a", "Quoted"}, {"b", "Single"}, {"c", "it's mine"}, {"d", "a # b"}, {"e", "mixed"}}, "", true},
      {"keys are case-sensitive", "---\nTitle: X\ntitle: y\n---\n", {{"Title", "X"}, {"title", "y"}}, "", true},
      {"value split at the first colon", "---\npath: a:b\nurl : http://h/x\n---\n",
       {{"path", "a:b"}, {"url", "http://h/x"}}, "", true},
      {"lines without a key are ignored", "---\n:x\nno colon here\ntitle: t\n---\n", {{"title", "t"}}, "", true},
      {"comments and blank lines skipped", "---\n# a comment: not a key\n\ntitle: t\n---\n", {{"title", "t"}}, "",
       true},
      {"inline list drops empty parts and quotes", "---\ntags: [a, \"b\", , 'c' ,]\n---\n",
       {{"tags", List{"a", "b", "c"}}}, "", true},
      {"[] then item lines", "---\ntags: []\n- x\n- y\n---\n", {{"tags", List{"x", "y"}}}, "", true},
      {"empty value without items is an empty list", "---\ntags:\ntitle: t\n---\n",
       {{"tags", List{}}, {"title", "t"}}, "", true},
      {"empty value at the end of the block", "---\ntitle: t\ntags:\n---\n", {{"title", "t"}, {"tags", List{}}}, "",
       true},
      {"item lines keep empty items and strip quotes", "---\ntags:\n- ''\n-   \"b\"  \n- c d\n---\n",
       {{"tags", List{"", "b", "c d"}}}, "", true},
      {"comments and blank lines leave the list open", "---\ntags:\n- a\n# note\n\n- b\ntitle: t\n---\n",
       {{"tags", List{"a", "b"}}, {"title", "t"}}, "", true},
      {"item before any list is ignored", "---\n- z\ntitle: t\n---\n", {{"title", "t"}}, "", true},
      {"a dash without a space is no item and closes the list", "---\ntags:\n- a\n-b\n- c\n---\n",
       {{"tags", List{"a"}}}, "", true},
      {"a key line closes the list", "---\ntags:\n- a\nstatus: x\n- b\n---\n",
       {{"tags", List{"a"}}, {"status", "x"}}, "", true},
      {"a repeated key replaces the earlier value", "---\ntitle: a\ntitle: b\ntags: [x]\ntags: y\n---\n",
       {{"title", "b"}, {"tags", "y"}}, "", true},
      {"a repeated list key replaces too", "---\ntags: one\ntags:\n- two\n---\n", {{"tags", List{"two"}}}, "",
       true},
      {"empty id opens a list", "---\nid:\ntitle: t\n---\n", {{"id", List{}}, {"title", "t"}}, "", true},
      {"half a bracket is a single value", "---\ntags: [a, b\n---\n", {{"tags", "[a, b"}}, "", true},
      {"a value of only quotes is empty", "---\npath: \"\"\n---\n", {{"path", ""}}, "", true},
  };
  // All three outputs are checked for every case, so a wrong body is reported even when the fields
  // match.
  for (const auto& c : cases) {
    auto got = frontmatter::Parse(c.document);
    EXPECT_EQ(got.found, c.found) << c.label;
    EXPECT_EQ(got.fields, c.fields) << c.label << "\n got: " << describe(got.fields)
                                    << "\nwant: " << describe(c.fields);
    EXPECT_EQ(got.body, c.body) << c.label;
  }
}

TEST(FrontmatterValues, AnswerOnlyForTheRightForm) {
  // "empty" holds an empty string. SingleValue finds it, but NonEmptySingleValue treats it as
  // absent. Asking for the wrong form returns nullptr rather than converting the value.
  const frontmatter::Fields fields = {{"title", "x"}, {"empty", ""}, {"tags", List{"a"}}};
  ASSERT_NE(frontmatter::SingleValue(fields, "title"), nullptr);
  EXPECT_EQ(*frontmatter::SingleValue(fields, "title"), "x");
  EXPECT_EQ(frontmatter::SingleValue(fields, "tags"), nullptr);
  EXPECT_EQ(frontmatter::SingleValue(fields, "missing"), nullptr);
  ASSERT_NE(frontmatter::SingleValue(fields, "empty"), nullptr);
  EXPECT_EQ(frontmatter::NonEmptySingleValue(fields, "empty"), nullptr);
  ASSERT_NE(frontmatter::ListValue(fields, "tags"), nullptr);
  EXPECT_EQ(*frontmatter::ListValue(fields, "tags"), List{"a"});
  EXPECT_EQ(frontmatter::ListValue(fields, "title"), nullptr);
}

TEST(DeriveTitleFromBody, TakesTheFirstNonEmptyLineWithoutHeadingMarks) {
  struct TitleCase {
    std::string body;
    std::string want;
  };
  // Heading marks are stripped however many groups there are and whether or not a space follows. A
  // line made only of marks counts as empty and is skipped, so a body of such lines gives "".
  const TitleCase cases[] = {
      {"# Fix login\n\ntext", "Fix login"},
      {"\n\n  ## Sub heading  \nmore", "Sub heading"},
      {"###\n\nReal title", "Real title"},
      {"# # Double", "Double"},
      {"#NoSpace", "NoSpace"},
      {"plain first line\nsecond", "plain first line"},
      {"\r\n# Windows\r\n", "Windows"},
      {"#\n##\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(frontmatter::DeriveTitleFromBody(c.body), c.want) << c.body;
}

TEST(NormalizeDeadline, WritesKnownSpellingsAsRFC3339) {
  struct DateCase {
    std::string in;
    std::string want;
  };
  // A date alone gains midnight and "Z", and a space-separated date-time gains "T" and "Z" with
  // any fraction dropped. The date alone is checked only for digit counts, while the
  // space-separated date-time must be a real calendar date and clock time and must use one
  // separator style. A form that is not recognised comes back trimmed but otherwise unchanged, as
  // the "T" forms with a fraction or without seconds do.
  const DateCase cases[] = {
      {"", ""},
      {"   ", ""},
      {"2025-03-01T09:30:00+02:00", "2025-03-01T09:30:00+02:00"},
      {"2025-03-01T09:30:00Z", "2025-03-01T09:30:00Z"},
      {"2025-03-01T09:30:00", "2025-03-01T09:30:00Z"},
      {"2025-03-01", "2025-03-01T00:00:00Z"},
      {"2025/03/01", "2025-03-01T00:00:00Z"},
      {"2025-03/01", "2025-03-01T00:00:00Z"},
      {"  2025-03-01\t", "2025-03-01T00:00:00Z"},
      {"2024-13-45", "2024-13-45T00:00:00Z"},  // digit counts only, no ranges
      {"2025-03-01 09:30:00", "2025-03-01T09:30:00Z"},
      {"2025/03/01 09:30:00", "2025-03-01T09:30:00Z"},
      {"2025-03-01 09:30:00.123456", "2025-03-01T09:30:00Z"},
      {"2024-02-29 23:59:59", "2024-02-29T23:59:59Z"},
      {"2000-02-29 00:00:00", "2000-02-29T00:00:00Z"},
      {"2023-02-29 10:00:00", "2023-02-29 10:00:00"},  // the calendar is checked here
      {"1900-02-29 10:00:00", "1900-02-29 10:00:00"},
      {"2025-04-31 10:00:00", "2025-04-31 10:00:00"},
      {"2025-03-01 24:00:00", "2025-03-01 24:00:00"},
      {"2025-03-01 09:60:00", "2025-03-01 09:60:00"},
      {"2025-03/01 09:30:00", "2025-03/01 09:30:00"},
      {"2025-03-01T09:30:00.5Z", "2025-03-01T09:30:00.5Z"},
      {"2025-03-01T09:30", "2025-03-01T09:30"},
      {"25-03-01", "25-03-01"},
      {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95-03-01", "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x95-03-01"},
      {" next friday ", "next friday"},
  };
  for (const auto& c : cases) EXPECT_EQ(frontmatter::NormalizeDeadline(c.in), c.want) << c.in;
}

}  // namespace
