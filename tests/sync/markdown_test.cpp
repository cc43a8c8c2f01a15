/*
 * Tests the Markdown files with YAML frontmatter written for tasks and notes, the parser that
 * reads them back, the deadline spellings and the identifier check. Writer output is compared byte
 * for byte. ParseFrontmatter gives an error for bad YAML, an empty optional when it finds no
 * block, and otherwise the mapping and the trimmed body.
 */
#include "sync/markdown.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "text/utf8.h"

namespace markdown_test {

// Its tag "2024" and its two times come out quoted below, so a reader takes them as text rather
// than as a number or a time.
qvsync::TaskData task() {
  qvsync::TaskData t;
  t.ID = "11111111-2222-3333-4444-555555555555";
  t.Title = "Plan the trip";
  t.Status = "todo";
  t.Tags = {"home", "2024"};
  t.CreatedAt = "2025-01-02T03:04:05Z";
  t.UpdatedAt = "2025-01-03T03:04:05+02:00";
  return t;
}

// Keys come out in alphabetical order and list items are indented four spaces. An empty body
// leaves only the blank line after the closing delimiter.
TEST(GenerateTaskMarkdown, WritesSortedKeysAndNothingAfterAnEmptyBody) {
  EXPECT_EQ(qvsync::GenerateTaskMarkdown(task(), {}, {}, {}),
            "---\n"
            "created_at: \"2025-01-02T03:04:05Z\"\n"
            "id: 11111111-2222-3333-4444-555555555555\n"
            "status: todo\n"
            "tags:\n"
            "    - home\n"
            "    - \"2024\"\n"
            "title: Plan the trip\n"
            "updated_at: \"2025-01-03T03:04:05+02:00\"\n"
            "---\n"
            "\n");
}

// 23:30 at -05:00 is already the next day in UTC, yet the deadline key gets 2025-03-01, the date
// in the deadline's own offset. With no tags the key is left out, and the description's links take
// their local forms.
TEST(GenerateTaskMarkdown, WritesDeadlineDateInItsOwnOffsetAndLocalLinks) {
  qvsync::TaskData t = task();
  t.Tags.clear();
  t.Deadline = *api::Time::Parse("2025-03-01T23:30:00-05:00");
  t.Description = "See [other](task://aaaa) and ![img](resource://bbbb)";
  qvsync::ResourceMap resources{{"bbbb", {"bbbb", "u", "jpg"}}};
  qvsync::TaskFilenameMap files{{"aaaa", "Other.md"}};
  EXPECT_EQ(qvsync::GenerateTaskMarkdown(t, resources, files, {}),
            "---\n"
            "created_at: \"2025-01-02T03:04:05Z\"\n"
            "deadline: \"2025-03-01\"\n"
            "id: 11111111-2222-3333-4444-555555555555\n"
            "status: todo\n"
            "title: Plan the trip\n"
            "updated_at: \"2025-01-03T03:04:05+02:00\"\n"
            "---\n"
            "\n"
            "See [other](./Other.md \"task://aaaa\") and ![img](./resources/bbbb.jpg)");
}

// The title key comes from the content's first line with its heading marks removed, and the task's
// identifier is written as task_id.
TEST(GenerateNoteMarkdown, TitlesTheNoteFromItsContent) {
  qvsync::NoteData note{"99999999-8888-7777-6666-555555555555", "## Goals\nBe there", "2025-01-02T03:04:05Z",
                        "2025-01-02T03:04:06Z"};
  EXPECT_EQ(qvsync::GenerateNoteMarkdown(note, "11111111-2222-3333-4444-555555555555", {}, {}, {}),
            "---\n"
            "created_at: \"2025-01-02T03:04:05Z\"\n"
            "id: 99999999-8888-7777-6666-555555555555\n"
            "task_id: 11111111-2222-3333-4444-555555555555\n"
            "title: Goals\n"
            "updated_at: \"2025-01-02T03:04:06Z\"\n"
            "---\n"
            "\n"
            "## Goals\nBe there");
}

// Whatever title the service sends, a later scan reads back from the file
// the pull wrote: brackets and braces in a title, a title opening with a line
// break and an indented line, one larger than any frontmatter was allowed.
TEST(GenerateTaskMarkdown, WritesWhatParseFrontmatterReadsBack) {
  // The titles are long runs of brackets and braces, a line break before indented text, a title
  // over 1 MiB, tab and control bytes, and the YAML block and folded indicators.
  const std::string titles[] = {"Parser" + std::string(70, '['), "x" + std::string(65, '{'),
                                "[[[" + std::string(100, ']'), "\n  indented after a break",
                                "\n  indented\nthen not", "a: [b, {c", std::string((1 << 20) + 10, 'w'),
                                "tab\tand \x01 control", "| block? > folded?"};
  for (const std::string& title : titles) {
    qvsync::TaskData t = task();
    t.Title = title;
    const std::string file = qvsync::GenerateTaskMarkdown(t, {}, {}, {});
    auto parsed = qvsync::ParseFrontmatter(file);
    // The first check is that no error came back, the second that a block was found. Messages cut
    // titles to 40 characters because one title is over a megabyte.
    ASSERT_TRUE(parsed) << title.substr(0, 40) << ": " << parsed.error().message;
    ASSERT_TRUE(*parsed) << title.substr(0, 40);
    EXPECT_EQ(qvsync::getFrontmatterString((*parsed)->Frontmatter, "title"), title) << title.substr(0, 40);
  }
}

// The bare 2025 is read as a number, so getFrontmatterString gives "" for it, as for a missing
// key. The date and the time stay text, the number 1 is dropped from the tags, and the body loses
// its surrounding blank lines and spaces.
TEST(ParseFrontmatter, ReadsTypesAndKeepsTimesAsText) {
  auto parsed = qvsync::ParseFrontmatter(
      "---\ntitle: 2025\nid: abc\ndeadline: 2025-03-01\nupdated_at: 2025-01-01T00:00:00Z\ntags: [a, 1, b]\n"
      "status: yes\n---\n\n  body  \n\n");
  ASSERT_TRUE(parsed && *parsed);
  const auto& fm = (*parsed)->Frontmatter;
  EXPECT_EQ(qvsync::getFrontmatterString(fm, "title"), "");  // a number
  EXPECT_EQ(qvsync::getFrontmatterString(fm, "id"), "abc");
  EXPECT_EQ(qvsync::getFrontmatterString(fm, "deadline"), "2025-03-01");
  EXPECT_EQ(qvsync::getFrontmatterString(fm, "updated_at"), "2025-01-01T00:00:00Z");
  EXPECT_EQ(qvsync::getFrontmatterString(fm, "missing"), "");
  EXPECT_EQ(qvsync::getFrontmatterStrings(fm, "tags"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ((*parsed)->Body, "body");
}

// A block with no closing line feed, or a space after the opening dashes, does not count as
// frontmatter. The result is then a success holding no value.
TEST(ParseFrontmatter, FindsNoBlockWithoutBothDelimiterLines) {
  for (std::string text : {"no frontmatter", "---\ntitle: x\n---", "---\n---", "--- \ntitle: x\n---\n"}) {
    auto parsed = qvsync::ParseFrontmatter(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_FALSE(*parsed) << text;
  }
  // A closing line right after the opening one, or a blank block, is an
  // empty frontmatter; a byte-order mark before the opening line is read past.
  for (std::string text : {"---\n\n---\nbody", "---\n---\nbody", "\xEF\xBB\xBF---\n---\nbody"}) {
    auto empty = qvsync::ParseFrontmatter(text);
    ASSERT_TRUE(empty && *empty) << text;
    EXPECT_TRUE((*empty)->Frontmatter.empty());
    EXPECT_EQ((*empty)->Body, "body");
  }
  auto marked = qvsync::ParseFrontmatter("\xEF\xBB\xBF---\ntitle: Plan\n---\nbody");
  ASSERT_TRUE(marked && *marked);
  EXPECT_EQ(qvsync::getFrontmatterString((*marked)->Frontmatter, "title"), "Plan");
}

// Carriage returns are removed from the body as well as the keys, and the final line feed is
// trimmed.
TEST(ParseFrontmatter, ReadsCRLFFilesAsLF) {
  auto parsed = qvsync::ParseFrontmatter("---\r\ntitle: Plan\r\n---\r\nline one\r\nline two\r\n");
  ASSERT_TRUE(parsed && *parsed);
  EXPECT_EQ(qvsync::getFrontmatterString((*parsed)->Frontmatter, "title"), "Plan");
  EXPECT_EQ((*parsed)->Body, "line one\nline two");
}

// What the writers put in a file, the reader reads back unchanged: every
// key's value, the last one's final line feed included, and the body, each
// carriage return in it included. Files are written as a pull writes them
// and as frontmatter is rewritten around a user's body: first the two that
// once lost a byte, then many built from generated pieces.
TEST(ParseFrontmatter, ReadsBackWhatTheWritersWrote) {
  struct Written {
    std::string file;
    yaml::Mapping fields;
    std::string body;
  };
  // Puts WriteMapping's output between two delimiter lines and places the body straight after the
  // closing one.
  auto rewritten = [](yaml::Mapping fields, std::string body) {
    return Written{"---\n" + yaml::WriteMapping(fields) + "---\n" + body, std::move(fields), std::move(body)};
  };
  std::vector<Written> cases = {rewritten({{"zz", yaml::Value::Text("ends in a line feed\n")}}, "body"),
                                rewritten({{"title", yaml::Value::Text("Plan")}}, "one\r\r\ntwo")};
  // The pieces mix line endings, YAML indicators, the delimiter line, quotes, a tab, a two-byte
  // UTF-8 character, and texts YAML could read as a number or a boolean. The fixed seed below
  // makes every run build the same cases.
  const std::vector<std::string> pieces = {"x", " ", "\n", "\r", "\r\n", "\r\r\n", "\n\n", ":", ": ", "#", "-",
                                           "---", "\n---\n", "|", "'", "\"", "\t", "\xc3\xa9", "2024", "yes"};
  std::mt19937 random(53);
  auto generated = [&] {
    std::string s;
    for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n) s += pieces[random() % pieces.size()];
    return s;
  };
  // Each round adds a file as a pull writes it and a rewritten mapping holding a random subset of
  // id, title and zz. With the two cases above, 2002 cases run.
  for (int i = 0; i < 1000; ++i) {
    qvsync::TaskData t = task();
    t.Title = generated();
    t.Status = generated();
    t.Tags = {generated(), generated()};
    t.Description = generated();
    cases.push_back({qvsync::GenerateTaskMarkdown(t, {}, {}, {}), qvsync::TaskFrontmatterFields(t), t.Description});
    yaml::Mapping fields;
    for (const char* key : {"id", "title", "zz"}) {
      if (random() % 2 != 0) fields[key] = yaml::Value::Text(generated());
    }
    cases.push_back(rewritten(std::move(fields), generated()));
  }

  int failures = 0;
  for (const auto& [file, fields, body] : cases) {
    auto parsed = qvsync::ParseFrontmatter(file);
    ASSERT_TRUE(parsed && *parsed) << testing::PrintToString(file);
    const yaml::Mapping& read = (*parsed)->Frontmatter;
    // The body is expected trimmed, as the parser returns it, and the key counts must match, so no
    // extra key may appear.
    bool same = read.size() == fields.size() && (*parsed)->Body == text::TrimSpace(body);
    for (const auto& [key, value] : fields) {
      std::vector<std::string> items;
      for (const auto& item : value.items) items.push_back(text::ToValidUTF8(item.text));
      same = same && (value.isList() ? qvsync::getFrontmatterStrings(read, key) == items
                                     : qvsync::getFrontmatterString(read, key) == text::ToValidUTF8(value.text));
    }
    EXPECT_TRUE(same) << testing::PrintToString(file) << " reads back the body "
                      << testing::PrintToString((*parsed)->Body);
    // Enough to see the fault, not a screen of it.
    if (!same && ++failures == 5) break;
  }
}

// Each input must give an error. They are an unclosed flow list, a top-level list, a bare scalar,
// 5000 nested brackets, anchors nested five levels of ten aliases (100,000 items once expanded),
// and 200 aliases of one 100 KiB text (about 20 MB).
TEST(ParseFrontmatter, RefusesHostileOrMalformedYaml) {
  std::string deep = "---\nk: " + std::string(5000, '[') + "\n---\n";
  std::string laughs = "---\na: &a [x, x, x, x, x, x, x, x, x, x]\nb: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
                       "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b, *b]\nd: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c, *c]\n"
                       "e: [*d, *d, *d, *d, *d, *d, *d, *d, *d, *d]\n---\n";
  // Few values, but 200 copies of one 100 KB text.
  std::string fanOut = "---\nbig: &s " + std::string(100 * 1024, 'x') + "\nlist: [*s";
  for (int i = 1; i < 200; ++i) fanOut += ", *s";
  fanOut += "]\n---\n";
  for (const std::string& text : {std::string("---\ntitle: [unclosed\n---\n"), std::string("---\n- a list\n---\n"),
                                  std::string("---\njust text\n---\n"), deep, laughs, fanOut}) {
    EXPECT_FALSE(qvsync::ParseFrontmatter(text)) << text.substr(0, 60);
  }
}

// A deadline line is sent as the date or time it says, in the spellings
// other commands take; the service's deadline holds a line when a pulled
// file would show it so (the day) or it is the very instant.
TEST(DeadlineToSend, SendsADateAsItsMidnightInUTCAndATimeAsWritten) {
  struct Case {
    const char* written;
    std::optional<std::string> sent;
  };
  // A date becomes midnight UTC, and slashes and surrounding spaces are accepted. A time with an
  // offset or a fraction is kept as written, one without an offset gets Z, and a space before the
  // time becomes T. Free text, a day the month lacks, hour 25 and an unpadded month give nothing.
  const Case cases[] = {
      {"2026-03-01", "2026-03-01T00:00:00Z"},
      {" 2026/03/01 ", "2026-03-01T00:00:00Z"},
      {"2026-03-01T09:00:00+02:00", "2026-03-01T09:00:00+02:00"},
      {"2026-03-01T09:00:00.5Z", "2026-03-01T09:00:00.5Z"},
      {"2026-03-01T09:00:00", "2026-03-01T09:00:00Z"},
      {"2026-03-01 09:00:00", "2026-03-01T09:00:00Z"},
      {"next friday", std::nullopt},
      {"2026-02-30", std::nullopt},
      {"2026-03-01T25:00:00Z", std::nullopt},
      {"2026-3-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(qvsync::DeadlineToSend(c.written), c.sent) << c.written;
}

TEST(DeadlineHeld, ADateHoldsItsDayAndATimeItsInstant) {
  // 23:30 at -05:00 is 04:30 on 2026-03-02 in UTC. So that instant holds in either spelling, and
  // 2026-03-01 holds as the day in the deadline's own offset. 23:30Z is five hours off and does
  // not hold. An empty line always holds.
  const api::Time service = *api::Time::Parse("2026-03-01T23:30:00-05:00");
  struct Case {
    const char* written;
    bool held;
  };
  const Case cases[] = {
      {"", true},
      {"2026-03-01", true},  // the day in the deadline's own offset
      {"2026-03-02", false},
      {"2026-03-02T04:30:00Z", true},
      {"2026-03-02T04:30:00.000+00:00", true},
      {"2026-03-01T23:30:00Z", false},
  };
  for (const auto& c : cases) EXPECT_EQ(qvsync::DeadlineHeld(c.written, service), c.held) << c.written;
  // Against a default-built Time, a date does not hold.
  EXPECT_FALSE(qvsync::DeadlineHeld("2026-03-01", api::Time()));
}

// Accepts eight, four, four, four and twelve hex digits, upper-case letters included. A path, a
// last group one digit short, or another separator is refused.
TEST(IsUUID, AcceptsOnlyTheServiceIdentifierShape) {
  EXPECT_TRUE(qvsync::IsUUID("11111111-2222-3333-4444-555555555555"));
  EXPECT_TRUE(qvsync::IsUUID("ABCDEF01-2222-3333-4444-555555555555"));
  EXPECT_FALSE(qvsync::IsUUID("../../../etc/passwd-000000000000000000"));
  EXPECT_FALSE(qvsync::IsUUID("11111111-2222-3333-4444-55555555555"));
  EXPECT_FALSE(qvsync::IsUUID("11111111x2222-3333-4444-555555555555"));
}

}  // namespace
