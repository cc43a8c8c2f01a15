/*
 * Tests how yaml::WriteBlockString picks among the plain, single-quoted, double-quoted and literal
 * block forms. WriteMapping's output is read back through ReadMapping, and writing it again must
 * give the same text. Keys are written sorted by their raw bytes and values nested four spaces
 * deeper, with a key too long for its value's line written in the "? key" form.
 */
#include "yaml/writer.h"

#include <gtest/gtest.h>

#include <string>

namespace writer_test {

// Only the name used in messages is set; aliases and all other limits keep their defaults.
const yaml::Limits kLimits{.name = "frontmatter"};

struct ScalarCase {
  std::string text;
  std::string written;
};

// Single quotes go to text that is a string to every reader but breaks plain syntax: indicators,
// ": ", " #", leading blanks. Double quotes go to text a reader would type as a number, bool,
// null, date, base 60 value or merge key, and to control characters. Text with line breaks becomes
// a literal block four spaces in, unless a CR or a line of blanks forces double quotes.
TEST(WriteBlockString, QuotesOnlyWhatPlainStyleWouldChange) {
  const ScalarCase cases[] = {
      {"Plan", "Plan"},
      {"Meeting: Q3", "'Meeting: Q3'"},
      {"2024", "\"2024\""},
      {"yes", "\"yes\""},
      {"Off", "\"Off\""},
      {"y", "\"y\""},
      {"null", "\"null\""},
      {"~", "\"~\""},
      {"", "\"\""},
      {"1.5e3", "\"1.5e3\""},
      {"0x1F", "\"0x1F\""},
      {"2025-03-01", "\"2025-03-01\""},
      {".inf", "\".inf\""},
      {"-.Inf", "\"-.Inf\""},
      {".NAN", "\".NAN\""},
      {"09", "\"09\""},  // a number to the core schema only
      {"1:30", "\"1:30\""},
      {"<<", "\"<<\""},
      {"=", "\"=\""},
      {"#tag", "'#tag'"},
      {"a #b", "'a #b'"},
      {"- item", "'- item'"},
      {"-x", "'-x'"},
      {"?x", "'?x'"},
      {":x", "':x'"},
      {" padded", "' padded'"},
      {"it's", "it's"},
      {"'quoted'", "'''quoted'''"},
      {"[x]", "'[x]'"},
      {"@home", "'@home'"},
      {"ends:", "'ends:'"},
      {"a\tb", "\"a\\tb\""},
      {"bell\x07", "\"bell\\a\""},
      {"two\nlines", "|-\n    two\n    lines"},
      {"one\n", "|\n    one"},
      {" lead\nx", "|4-\n     lead\n    x"},
      {"\n  late lead", "|4-\n\n      late lead"},
      {"a\n  \nb", "\"a\\n  \\nb\""},
      {"crlf\r\nline", "\"crlf\\r\\nline\""},
  };
  for (const auto& c : cases) EXPECT_EQ(yaml::WriteBlockString(c.text), c.written) << c.text;
}

TEST(WriteMapping, KeepsOtherValuesOfAnyShape) {
  // Flow collections in the input come out in block form, with keys sorted at every level, and an
  // empty list stays [].
  auto read = yaml::ReadMapping(
      "zeta: 3\nalpha: true\nnested: {b: [1, x], a: null}\nlist: [{k: v, j: 2}]\nempty: []\n", kLimits);
  ASSERT_TRUE(read) << read.error().message;
  std::string written = yaml::WriteMapping(*read);
  EXPECT_EQ(written,
            "alpha: true\n"
            "empty: []\n"
            "list:\n"
            "    - j: 2\n"
            "      k: v\n"
            "nested:\n"
            "    a: null\n"
            "    b:\n"
            "        - 1\n"
            "        - x\n"
            "zeta: 3\n");
  // Writing what was read back must reproduce the same text, so the output is stable after one
  // pass.
  auto again = yaml::ReadMapping(written, kLimits);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(yaml::WriteMapping(*again), written);
}

// A key stays on one line (a literal block cannot stand before ":"); one too
// long for the line of its value is written explicitly, "? key" then ":".
TEST(WriteMapping, WritesEveryKeyInAFormThatReadsBack) {
  // The list item holds a key with a line break and a 1025-character key. At the top sit a
  // 1024-character key, which still fits on its value's line, and a 1025-character key with a null
  // value.
  yaml::Value item;
  item.type = yaml::Value::Type::Map;
  item.entries = {{"two\nlines", yaml::Value::Text("x")}, {std::string(1025, 'k'), yaml::Value::Text("z")}};
  yaml::Value list;
  list.type = yaml::Value::Type::List;
  list.items = {item};
  const std::string written = yaml::WriteMapping(
      {{"line\nfeed", yaml::Value::Text("v")}, {std::string(1024, 'k'), list}, {std::string(1025, 'l'), {}}});
  // Order follows the raw keys, so "line\nfeed" falls between the k run and the l run. Inside the
  // list item the "?" and ":" lines keep the item's indent, and a null value after an explicit key
  // is written as null.
  EXPECT_EQ(written, std::string(1024, 'k') + ":\n"
                         "    - ? " + std::string(1025, 'k') + "\n"
                         "      : z\n"
                         "      \"two\\nlines\": x\n"
                         "\"line\\nfeed\": v\n"
                         "? " + std::string(1025, 'l') + "\n"
                         ": null\n");
  auto read = yaml::ReadMapping(written, kLimits);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->at("line\nfeed").text, "v");
  EXPECT_TRUE(read->at(std::string(1025, 'l')).isNull());
  EXPECT_EQ(read->at(std::string(1024, 'k')).items.at(0).find(std::string(1025, 'k'))->text, "z");
  EXPECT_EQ(yaml::WriteMapping(*read), written);
}

TEST(ReadMapping, RefusesADocumentThatIsNotAMapping) {
  // A list, a lone scalar and a stream of two documents are each refused; an empty text reads as
  // an empty mapping.
  for (std::string text : {"- a list\n", "just text\n", "a: 1\n---\nb: 2\n"}) {
    auto read = yaml::ReadMapping(text, kLimits);
    EXPECT_FALSE(read) << text;
  }
  auto empty = yaml::ReadMapping("", kLimits);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
