// What each writer writes, the reader reads back as the same string; and
// for YAML documents and sync frontmatter, so does another YAML 1.1 reader.
// The strings: probes that some reader or writer once got wrong, and many
// generated from the pieces such strings are made of.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "apply/output_apply.h"
#include "frontmatter/frontmatter.h"
#include "text/utf8.h"
#include "yaml/other_reader.h"
#include "yaml/reader.h"
#include "yaml/scalar.h"
#include "yaml/writer.h"

namespace round_trip_test {

// Each string is chosen to trip a reader or writer. They include 1.1 types the core schema lacks
// (dates, base 60, yes/no, "<<", "="), numbers only one schema reads, leading indicators, leading
// and trailing blanks, and control characters. Others hold C1 and Unicode line separators, a
// byte-order mark, bytes that are not UTF-8, document markers, and multi-line values with CR,
// tabs, and blank or indented lines.
const std::vector<std::string> kProbes = {
    "2024-01-01", "2024-1-1", "2001-12-14t21:59:43.10-05:00", "2001-12-14 21:59:43.10 -5", "<<", "=",
    "-a", "?a", ":a", "0b101", "1:30", "190:20:30.15", ".inf", "-.Inf", ".NaN", "09", "0o17", "0x1F",
    "1_000", "1e5", "1.", "+1", "yes", "No", "on", "OFF", "y", "~", "null", "", " lead", "trail ",
    "  both  ", "\tTab", "a\tb", "bell\x07", std::string("nul\0x", 5), "esc\x1b[31m", "del\x7f",
    "c1\u0085", "ls\u2028ps\u2029", "\uFEFFbom", "bad\xff", "\xc3(", "a: b", "a #b", "#x", "- x", "---",
    "...", "[x", "{x}", "'q'", "\"q\"", "x\\y",
    // Multi-line values.
    "two\nlines", "one\n", "kept\n\n", "\n lead", " lead\nx", "a\r\nb", "a\n  \nb", "\n", "\n\nx",
    "x\n\t\n", "tab\n\tx\n", "# heading\n\n- item\n", "key: value\n---\nkey: value\n"};

// The strings of the property: the probes, then many made of their pieces.
std::vector<std::string> strings() {
  // The probes are tested whole and also used as pieces, so a generated string can put a probe
  // next to an indicator or a blank.
  std::vector<std::string> out = kProbes;
  std::vector<std::string> pieces = kProbes;
  // Single characters and short runs that change how a scalar reads: blanks, line breaks,
  // indicators, digits and exponent letters, a two-byte é, a lone 0x85 byte, and U+00A0.
  for (std::string piece : {" ", "\t", "\n", "\r", ":", ": ", " #", "-", "'", "\"", "\\", "[", "]", "{", ",", "&",
                            "*", "!", "|", ">", "%", "@", "`", "?", "\xc3\xa9", "0", "1", ".", "e", "x", "\n\n",
                            "  ", "\x85", "\u00a0"}) {
    pieces.push_back(piece);
  }
  // The fixed seed makes the 3000 generated strings the same on every run, so a failure can be
  // reproduced, and keys() can be called twice with the same result.
  std::mt19937 random(31);
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    // One to five pieces per string, since random() % 5 ranges from 0 to 4.
    const int n = 1 + static_cast<int>(random() % 5);
    for (int j = 0; j < n; ++j) s += pieces[random() % pieces.size()];
    out.push_back(s);
  }
  return out;
}

// A YAML file holds only UTF-8: a byte that is not part of a sequence
// reads back as U+FFFD.
std::string expected(std::string_view s) { return text::ToValidUTF8(s); }

// Aliases are off; the other limits keep their defaults.
const yaml::Limits kLimits{.name = "the document", .aliases = false};

// A one-entry mapping in the sync writer's form, with s as the text value of key k.
std::string syncDocument(const std::string& s) { return yaml::WriteMapping({{"k", yaml::Value::Text(s)}}); }

// The keys a reader may meet: every string, and keys just within and just
// past the length a key may have on its value's line (in characters, not
// bytes).
std::vector<std::string> keys() {
  // Every string is used as a key, joined by keys of 1023 to 3000 characters: runs of k, runs of q
  // ending in ": ", é runs cut to n characters (2n bytes), and two halves joined by a line break.
  // For n = 3000 the é run is capped at its 1100 characters, since accents holds only 2200 bytes.
  std::vector<std::string> out = strings();
  std::string accents;
  for (int i = 0; i < 1100; ++i) accents += "\xc3\xa9";
  for (std::size_t n : {1023u, 1024u, 1025u, 3000u}) {
    out.push_back(std::string(n, 'k'));
    out.push_back(std::string(n - 2, 'q') + ": ");
    out.push_back(accents.substr(0, 2 * n));
    out.push_back(std::string(n / 2, 'a') + "\n" + std::string(n / 2, 'b'));
  }
  return out;
}

// `key` at the top, in a nested mapping and in a mapping that is a list's
// item, the three places the writer puts keys.
std::string keyDocument(const std::string& key) {
  yaml::Value item;
  item.type = yaml::Value::Type::Map;
  item.entries = {{key, yaml::Value::Text("w")}};
  yaml::Value list;
  list.type = yaml::Value::Type::List;
  list.items = {item};
  yaml::Value nested;
  nested.type = yaml::Value::Type::Map;
  nested.entries = {{key, list}};
  // The nested key holds a list whose one item is a mapping with the same key, so a reader must
  // read the key back in all three positions for the test to pass.
  return yaml::WriteMapping({{key, yaml::Value::Text("v")}, {"~nested", nested}});
}

// The document writer's line forms, as in a spec.
std::string applyDocument(const std::string& s) {
  // Every line helper writes the same s under its own key, two spaces in, so one read checks the
  // plain, quoted, block, list and money forms. The list holds s twice, and the money form takes s
  // as its currency.
  return "spec:\n" + apply::yamlLine("  ", "plain", s) + apply::yamlQuoted("  ", "quoted", s) +
         apply::yamlMultiline("  ", "block", s) + apply::yamlList("  ", "list", {s, s}) +
         apply::yamlMoney("  ", "money", {1, s});
}

// Each string must come back as text, never typed, equal to itself with invalid bytes replaced.
TEST(RoundTrip, SyncFrontmatterReadsBackAsTheSameString) {
  for (const std::string& s : strings()) {
    auto read = yaml::ReadMapping(syncDocument(s), kLimits);
    // ASSERT stops at the first string that fails to read, since the checks after it dereference
    // the result.
    ASSERT_TRUE(read) << testing::PrintToString(s) << ": " << read.error().message;
    ASSERT_TRUE(read->at("k").isText()) << testing::PrintToString(s);
    EXPECT_EQ(read->at("k").text, expected(s)) << testing::PrintToString(s);
  }
}

// Each key must be found in all three places keyDocument puts it.
TEST(RoundTrip, SyncFrontmatterKeysReadBackAsTheSameKeys) {
  for (const std::string& k : keys()) {
    const std::string doc = keyDocument(k);
    auto read = yaml::ReadOne(doc, kLimits);
    ASSERT_TRUE(read) << testing::PrintToString(k) << ": " << read.error().message << "\n" << doc;
    // Keys are looked up in their expected form, because the reader replaces invalid bytes in keys
    // as it does in values.
    const std::string key = expected(k);
    ASSERT_NE(read->find(key), nullptr) << testing::PrintToString(k) << "\n" << doc;
    EXPECT_EQ(read->find(key)->text, "v");
    const yaml::Value* nested = read->find("~nested");
    ASSERT_NE(nested, nullptr);
    ASSERT_NE(nested->find(key), nullptr) << testing::PrintToString(k) << "\n" << doc;
    ASSERT_EQ(nested->find(key)->items.size(), 1u);
    ASSERT_NE(nested->find(key)->items[0].find(key), nullptr) << testing::PrintToString(k) << "\n" << doc;
    EXPECT_EQ(nested->find(key)->items[0].find(key)->text, "w");
  }
}

TEST(RoundTrip, DocumentWriterLinesReadBackAsTheSameString) {
  for (const std::string& s : strings()) {
    if (s.empty()) continue;  // an empty value is left out
    const std::string doc = applyDocument(s);
    auto read = yaml::ReadOne(doc, kLimits);
    ASSERT_TRUE(read) << testing::PrintToString(s) << ": " << read.error().message << "\n" << doc;
    const yaml::Value* spec = read->find("spec");
    ASSERT_NE(spec, nullptr);
    // The three one-value forms must each read back as text equal to the expected string; the list
    // is checked through its second item and the money form through its currency.
    for (const char* key : {"plain", "quoted", "block"}) {
      const yaml::Value* v = spec->find(key);
      ASSERT_NE(v, nullptr) << key;
      EXPECT_TRUE(v->isText()) << key << " " << testing::PrintToString(s);
      EXPECT_EQ(v->text, expected(s)) << key << " " << testing::PrintToString(s) << "\n" << doc;
    }
    // items.at throws, rather than reading past the end, if the list comes back short.
    EXPECT_EQ(spec->find("list")->items.at(1).text, expected(s));
    EXPECT_EQ(spec->find("money")->find("currency")->text, expected(s));
  }
}

TEST(RoundTrip, OneLineScalarsReadBackAsTheSameString) {
  for (const std::string& s : strings()) {
    for (bool single : {false, true}) {
      // yaml::Scalar is tried both with and without singleQuotes, as the value of "k: ".
      auto read = yaml::ReadOne("k: " + yaml::Scalar(s, {.singleQuotes = single}) + "\n", kLimits);
      ASSERT_TRUE(read) << testing::PrintToString(s) << ": " << read.error().message;
      EXPECT_EQ(read->find("k")->text, expected(s)) << testing::PrintToString(s);
      EXPECT_TRUE(read->find("k")->isText()) << testing::PrintToString(s);
    }
  }
}

// The markdown dialect writes values plain and strips quote characters from
// both ends; it carries one line without surrounding blanks or quotes.
TEST(RoundTrip, MarkdownDialectCarriesWhatItsRulesCan) {
  // Counts the strings the dialect's rules admit; requiring more than 1000 keeps a rule made too
  // strict from passing by skipping nearly everything.
  int carried = 0;
  for (const std::string& s : strings()) {
    // A string carries if it is non-empty and on one line with no surrounding blanks. It must
    // neither start nor end with a quote, must not start with "[", "#" or "- ", and must not be
    // the marker "---".
    const bool carries = !s.empty() && s.find_first_of("\n\r") == std::string::npos && text::TrimSpace(s) == s &&
                         std::string("\"'").find(s.front()) == std::string::npos &&
                         std::string("\"'").find(s.back()) == std::string::npos && s.front() != '[' &&
                         s.front() != '#' && !s.starts_with("- ") && s != "---";
    if (!carries) continue;
    ++carried;
    // fmLine's line is wrapped in frontmatter markers with a body after them, as a markdown file
    // would hold it.
    const auto doc = frontmatter::Parse("---\n" + apply::fmLine("k", s) + "---\nbody\n");
    const std::string* v = frontmatter::SingleValue(doc.fields, "k");
    ASSERT_NE(v, nullptr) << testing::PrintToString(s);
    // The dialect must return s unchanged, byte for byte.
    EXPECT_EQ(*v, s) << testing::PrintToString(s);
  }
  EXPECT_GT(carried, 1000);
}

// All the texts go to PyYAML in one run, with each string's sync document at 2i and its
// document-writer text at 2i+1. An empty string gets "spec: {}" in place of applyDocument, which
// keeps that pairing; its second result is not checked.
TEST(RoundTrip, AnotherYamlReaderReadsTheSameStrings) {
  if (!yaml_testing::havePython()) GTEST_SKIP() << "python3 is not installed: no other YAML reader to compare with";
  std::vector<std::string> texts;
  std::vector<std::string> values;
  for (const std::string& s : strings()) {
    values.push_back(expected(s));
    texts.push_back(syncDocument(s));
    texts.push_back(s.empty() ? "spec: {}\n" : applyDocument(s));
  }
  auto loaded = yaml_testing::otherReaderLoads(texts, "SafeLoader");
  ASSERT_TRUE(loaded) << "PyYAML did not run (scripts/setup installs python3-yaml)";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const nlohmann::json& sync = (*loaded)[2 * i];
    const nlohmann::json& doc = (*loaded)[2 * i + 1];
    ASSERT_TRUE(sync.contains("ok")) << sync << "\n" << texts[2 * i];
    // PyYAML's result arrives as JSON, so the value is compared as a JSON string with the expected
    // text.
    EXPECT_EQ(sync["ok"][0]["k"], values[i]) << texts[2 * i];
    if (values[i].empty()) continue;
    ASSERT_TRUE(doc.contains("ok")) << doc << "\n" << texts[2 * i + 1];
    const nlohmann::json& spec = doc["ok"][0]["spec"];
    for (const char* key : {"plain", "quoted", "block"}) EXPECT_EQ(spec[key], values[i]) << key << "\n" << texts[2 * i + 1];
    EXPECT_EQ(spec["list"][1], values[i]) << texts[2 * i + 1];
    EXPECT_EQ(spec["money"]["currency"], values[i]) << texts[2 * i + 1];
  }
}

TEST(RoundTrip, AnotherYamlReaderReadsTheSameKeys) {
  if (!yaml_testing::havePython()) GTEST_SKIP() << "python3 is not installed: no other YAML reader to compare with";
  std::vector<std::string> texts;
  for (const std::string& k : keys()) texts.push_back(keyDocument(k));
  // Both loaders are run here, whereas the string test runs SafeLoader only.
  for (const char* loader : {"SafeLoader", "CSafeLoader"}) {
    auto loaded = yaml_testing::otherReaderLoads(texts, loader);
    ASSERT_TRUE(loaded) << "PyYAML did not run (scripts/setup installs python3-yaml)";
    std::size_t i = 0;
    // keys() is called again to walk the results in the order the texts were made.
    for (const std::string& k : keys()) {
      const nlohmann::json& doc = (*loaded)[i];
      ASSERT_TRUE(doc.contains("ok")) << loader << " " << doc << "\n" << texts[i];
      const std::string key = expected(k);
      EXPECT_EQ(doc["ok"][0][key], "v") << loader << "\n" << texts[i];
      // The list item's mapping inside "~nested" must also come back under the expected key.
      EXPECT_EQ(doc["ok"][0]["~nested"][key][0][key], "w") << loader << "\n" << texts[i];
      ++i;
    }
  }
}

}  // namespace
