/*
 * Tests yaml::Reader and yaml::ReadOne through readAll, which gathers the documents of a stream
 * until it ends or first fails. The tests check error messages, document counts, byte-order marks,
 * scalar typing, repeated keys and limits against what readAll returns. The kMalformed table feeds
 * both the local refusal test and a comparison that sends the same texts to PyYAML's two loaders
 * through otherReaderLoads. Several tests compare whole messages, so their wording and the line
 * and column they give are part of what is tested.
 */
#include "yaml/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "yaml/other_reader.h"

namespace reader_test {

// Only the name used in messages is set and aliases are turned off; every other limit keeps its
// default. StopsAtItsLimits shows that an anchor is refused under these limits.
const yaml::Limits kDocuments{.name = "the input", .aliases = false};

// Every document of a stream, up to the first failure.
struct Stream {
  // The documents read whole before any failure, in stream order.
  std::vector<yaml::Value> documents;
  // The message of the failing read; it is empty when the stream ended without error.
  std::string error;
};

// Calls Next until it reports an error or the end. A result holding a document is moved into the
// list, and an empty one ends the stream. The guard of 1000 calls fails the test, rather than
// hanging, when a reader never reports its end; no stream used here holds anywhere near that many
// documents.
Stream readAll(const std::string& text, const yaml::Limits& limits = kDocuments) {
  Stream s;
  yaml::Reader reader(text, limits);
  for (int guard = 0; guard < 1000; ++guard) {
    auto next = reader.Next();
    if (!next) {
      s.error = next.error().message;
      // After an error the reader must answer the next call with the end of the stream, so a
      // caller looping on Next stops after one failure instead of resuming.
      EXPECT_FALSE(*reader.Next()) << "a failed stream reads on";
      return s;
    }
    if (!*next) return s;
    s.documents.push_back(std::move(**next));
  }
  ADD_FAILURE() << "the stream never ends: " << text;
  return s;
}

// Text that is not YAML fails where it breaks; the documents before it are
// read whole. Each row is also refused by libyaml and by PyYAML's own
// parser, so the table holds only what YAML itself refuses.
struct Malformed {
  // Text that must be refused.
  std::string text;
  // How many documents must be delivered before the failure; 1 means the break lies in the second
  // document.
  std::size_t documentsBefore;
};

// The rows break in different ways: an unclosed quote, a line less indented than the document, a
// flow collection left open, a mapping after a sequence entry, a mapping value on a key's line, a
// tab as indentation, a reserved indicator opening a plain scalar, an unknown escape, and a
// repeated %YAML directive.
const Malformed kMalformed[] = {
    {"name: 'New\ncwd: /x\n", 0},
    {"name: \"New\ncwd: /x\n", 0},
    // The first document ends where a line less indented begins; the
    // second has no "---" before it.
    {" name: New\ncwd: /x\n", 1},
    {",", 0},
    {"a: 1\n---\n,\n", 1},
    {"a: 1\n...\n,\n", 1},
    {"k: [a, b\n", 0},
    {"k: {a: 1\n", 0},
    {"- a\nb: 1\n", 0},
    {"a: b: c\n", 0},
    {"\tk: v\n", 0},
    {"k: v\n  x: y\n", 0},
    {"key: @x\n", 0},
    {"key: `x`\n", 0},
    {"a: 1\n---\nb: [\n", 1},
    {"k: |\n  a\n b\n", 0},
    {"k: \"bad \\q escape\"\n", 0},
    {"%YAML 1.1\n%YAML 1.1\n---\na: 1\n", 0},
};

// Every row must fail with a message that starts with a position, after delivering exactly the
// documents before the break.
TEST(Reader, RefusesTextThatIsNotYamlAfterTheDocumentsBeforeIt) {
  for (const auto& row : kMalformed) {
    SCOPED_TRACE(row.text);
    Stream s = readAll(row.text);
    EXPECT_FALSE(s.error.empty());
    // Malformed text is reported with its line; only a limit on the whole text, as in
    // StopsAtItsLimits, comes without one.
    EXPECT_TRUE(s.error.starts_with("line ")) << s.error;
    EXPECT_EQ(s.documents.size(), row.documentsBefore);
  }
}

// Runs each PyYAML loader once over all the rows. Every row must come back with an error, which
// keeps the table to text that YAML itself refuses, not text that only this reader refuses.
TEST(Reader, RefusesWhatOtherReadersRefuse) {
  if (!yaml_testing::havePython()) GTEST_SKIP() << "python3 is not installed: no other YAML reader to compare with";
  std::vector<std::string> texts;
  for (const auto& row : kMalformed) texts.push_back(row.text);
  for (std::string loader : {"CSafeLoader", "SafeLoader"}) {
    auto loaded = yaml_testing::otherReaderLoads(texts, loader);
    ASSERT_TRUE(loaded) << "PyYAML did not run (scripts/setup installs python3-yaml)";
    // Results come back in the order of the texts, so index i pairs with kMalformed[i].
    for (std::size_t i = 0; i < texts.size(); ++i)
      EXPECT_TRUE((*loaded)[i].contains("error")) << loader << " reads " << texts[i];
  }
}

TEST(Reader, ReadsDocumentsOneAfterAnother) {
  // Four documents: a mapping, an empty document between two markers, a mapping ended by "...",
  // and a scalar on the "---" line itself. The "..." does not open a document of its own.
  Stream s = readAll("a: 1\n---\n---\nb: [x, 'y']\n...\n--- c\n");
  ASSERT_TRUE(s.error.empty()) << s.error;
  ASSERT_EQ(s.documents.size(), 4u);
  EXPECT_EQ(s.documents[0].find("a")->integer, 1);
  EXPECT_TRUE(s.documents[1].isNull());
  EXPECT_EQ(s.documents[2].find("b")->items[1].text, "y");
  EXPECT_EQ(s.documents[3].text, "c");
  // A text with no content, even one holding only a comment, yields no documents at all, not a
  // single null one.
  EXPECT_TRUE(readAll("").documents.empty());
  EXPECT_TRUE(readAll("# only a comment\n").documents.empty());
}

// A byte-order mark before a document marks its encoding: the documents
// read as they would without it, whether the mark opens the text or a
// document after it (files joined into one stream each keep theirs).
TEST(Reader, ReadsPastAByteOrderMarkOpeningADocument) {
  const std::string bom = "\xEF\xBB\xBF";
  // Each text pairs with the documents it must yield, written as "kind name" with "" for a null
  // document. The mark stands at the start, after "---", directly before "---", after "...", amid
  // CRLF line ends, and twice in one text.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {bom + "kind: Project\nname: p\n---\nkind: Board\nname: b\n", {"Project p", "Board b"}},
      {bom + "---\nkind: Project\nname: p\n", {"Project p"}},
      {"kind: Project\nname: p\n---\n" + bom + "kind: Board\nname: b\n---\nkind: Agent\nname: a\n",
       {"Project p", "Board b", "Agent a"}},
      {"kind: Project\nname: p\n" + bom + "---\nkind: Board\nname: b\n", {"Project p", "Board b"}},
      {"kind: Project\nname: p\n---\n" + bom + "---\nkind: Board\nname: b\n", {"Project p", "", "Board b"}},
      {"kind: Project\nname: p\n...\n" + bom + "--- # next\nkind: Board\nname: b\n", {"Project p", "Board b"}},
      {"kind: Project\r\nname: p\r\n---\r\n" + bom + "kind: Board\r\nname: b\r\n", {"Project p", "Board b"}},
      {bom + "kind: Project\nname: p\n---\n" + bom + "kind: Board\nname: b\n", {"Project p", "Board b"}},
  };
  for (const auto& [text, kinds] : cases) {
    SCOPED_TRACE(text);
    Stream s = readAll(text);
    ASSERT_TRUE(s.error.empty()) << s.error;
    std::vector<std::string> read;
    // Each document whole: its second key is no document of its own.
    for (const auto& d : s.documents)
      read.push_back(d.isNull() ? "" : d.find("kind")->text + " " + d.find("name")->text);
    EXPECT_EQ(read, kinds);
  }
  // ReadOne skips the mark as well, and a text that is only the mark holds one null document, as
  // an empty text does.
  auto one = yaml::ReadOne(bom + "---\na: 1\n", kDocuments);
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(one->find("a")->integer, 1);
  EXPECT_TRUE(yaml::ReadOne(bom, kDocuments)->isNull());
  // Inside a document the mark is no document's start, and stays text.
  Stream quoted = readAll("kind: \"a\n" + bom + "b\"\n");
  ASSERT_EQ(quoted.documents.size(), 1u) << quoted.error;
  // The line break inside the double-quoted scalar folds to one space, so the mark sits between "a
  // " and "b".
  EXPECT_EQ(quoted.documents[0].find("kind")->text, "a " + bom + "b");
}

TEST(Reader, TypesPlainScalarsOnlyAndKeepsQuotedOnesText) {
  // Only p, n, b and f are plain untagged scalars typed by the core schema. The quoted '42' and
  // the !!str 7 stay text, and the date stays text because the core schema has no timestamp. 1e400
  // is a float too large for a double, kept and flagged outOfRange.
  Stream s = readAll("p: 42\nq: '42'\nd: 2024-01-01\nt: !!str 7\nn: ~\nb: true\nf: 1e400\n");
  ASSERT_EQ(s.documents.size(), 1u) << s.error;
  const yaml::Value& d = s.documents[0];
  EXPECT_EQ(d.find("p")->type, yaml::Value::Type::Int);
  EXPECT_EQ(d.find("q")->type, yaml::Value::Type::Text);
  EXPECT_EQ(d.find("d")->type, yaml::Value::Type::Text);
  EXPECT_EQ(d.find("t")->type, yaml::Value::Type::Text);
  EXPECT_TRUE(d.find("n")->isNull());
  EXPECT_TRUE(d.find("b")->boolean);
  EXPECT_TRUE(d.find("f")->outOfRange);
  // Values carry the 1-based line they start on, and q is on the second line.
  EXPECT_EQ(d.find("q")->line, 2);
}

TEST(Reader, RefusesRepeatedKeysAndKeysThatAreNotScalars) {
  EXPECT_EQ(readAll("a: 1\nb: 2\na: 3\n").error, "line 3, column 1: key \"a\" appears twice in one mapping");
  std::string many;
  for (int i = 0; i < 100; ++i) many += "k" + std::to_string(i) + ": 1\n";
  EXPECT_EQ(readAll(many + "k7: 2\n").error, "line 101, column 1: key \"k7\" appears twice in one mapping");
  // A flow sequence used as an explicit "?" key is refused.
  EXPECT_TRUE(readAll("? [a]\n: 1\n").error.ends_with("a mapping key must be a scalar"));
}

// Limits hold while the text is parsed: nothing past them is built.
TEST(Reader, StopsAtItsLimits) {
  // Each limit is low enough for one short text to cross it: 1000 bytes of text, 5 levels of
  // nesting, 50 values, and 300 bytes of scalar content once aliases expand. Aliases keep their
  // default, which the checks below show is on.
  yaml::Limits small{.name = "the index", .maxBytes = 1000, .maxDepth = 5, .maxNodes = 50, .maxScalarBytes = 300};
  // 1001 spaces is one byte past maxBytes; the size check carries no position.
  EXPECT_EQ(readAll(std::string(1001, ' '), small).error, "the index is larger than 1000 bytes");
  // The fifth bracket, at column 8, is where the nesting passes maxDepth; with four brackets the
  // same line stays within it.
  EXPECT_EQ(readAll("k: [[[[[x]]]]]\n", small).error, "line 1, column 8: the index is nested too deeply");
  EXPECT_TRUE(readAll("k: [[[[x]]]]\n", small).error.empty());
  std::string wide = "[";
  for (int i = 0; i < 60; ++i) wide += "{}, ";
  // Sixty empty mappings inside one sequence are 61 values, past maxNodes 50.
  EXPECT_TRUE(readAll(wide + "]", small).error.ends_with("the index holds more than 50 values"));
  // Aliases cost what they stand for.
  std::string text = "a: &a " + std::string(100, 'x') + "\nb: [*a, *a, *a, *a]\n";
  // Four aliases of a 100-byte scalar alone make 400 bytes, past maxScalarBytes 300, although the
  // text itself is under the byte limit.
  EXPECT_EQ(readAll(text, small).error, "the index expands to more than 300 bytes");
  // An alias of a sequence brings in its items, so b reads as a two-item list.
  Stream fine = readAll("a: &a [1, 2]\nb: *a\n", small);
  ASSERT_TRUE(fine.error.empty()) << fine.error;
  EXPECT_EQ(fine.documents[0].find("b")->items.size(), 2u);
  // Under kDocuments aliases are off, so the anchor itself, at column 4, is refused.
  EXPECT_EQ(readAll("a: &a 1\nb: *a\n").error, "line 1, column 4: anchors and aliases are not supported");
  // An alias with no anchor before it is refused at its own column.
  EXPECT_EQ(readAll("a: [*b]\n", small).error, "line 1, column 5: unknown alias");
}

TEST(Reader, RefusesHostileText) {
  // Each text must fail: 100000 open brackets, 200 block mappings each indented one space further,
  // a byte that is not UTF-8, a control character, and a NUL byte inside a value.
  const std::string deep = "k: " + std::string(100000, '[');
  const std::string deepBlock = [] {
    std::string t;
    for (int i = 0; i < 200; ++i) t += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
    return t;
  }();
  for (const std::string& text : {deep, deepBlock, std::string("k: bad\xff\n"), std::string("k: \x01\n"),
                                  std::string("k: v\0w\n", 7)}) {
    // Only the first 40 bytes are printed, since the deep texts run to thousands of bytes.
    EXPECT_FALSE(readAll(text).error.empty()) << text.substr(0, 40);
  }
}

TEST(ReadOne, RefusesASecondDocument) {
  EXPECT_TRUE(yaml::ReadOne("a: 1\n", kDocuments));
  // For ReadOne an empty text is one null document, whereas readAll sees no document in it.
  EXPECT_TRUE(yaml::ReadOne("", kDocuments)->isNull());
  auto two = yaml::ReadOne("a: 1\n---\nb: 2\n", kDocuments);
  ASSERT_FALSE(two);
  // A second document fails the whole read with a message that names the limits and gives no
  // position.
  EXPECT_EQ(two.error().message, "the input holds more than one document");
}

}  // namespace
