// The aligned tables: column widths, blocks of lines that share a width, the
// unpadded last cell, character (not byte) widths and when text reaches the
// stream.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "cmd/table_writer.h"

namespace table_writer_test {

std::string render(const std::string& text, int padding = 2, int minWidth = 0, char padChar = ' ') {
  std::ostringstream out;
  cmd::TableWriter table(out, padding, minWidth, padChar);
  table.write(text);
  table.flush();
  return out.str();
}

TEST(TableWriter, AlignsColumnsToTheWidestCellPlusPadding) {
  struct Case {
    const char* name;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"task table shape, empty last cell leaves the padded title",
       "ID\tSTATUS\tTITLE\tTAGS\n--\t------\t-----\t----\nabc\tdone\tx\t\n",
       "ID   STATUS  TITLE  TAGS\n--   ------  -----  ----\nabc  done    x      \n"},
      {"last cell is never padded, whatever its length", "a\tshort\nbb\tmuch longer text\n",
       "a   short\nbb  much longer text\n"},
      {"widths count characters, not bytes", "é\tx\nab\ty\n日本語\tz\n", "é    x\nab   y\n日本語  z\n"},
      {"an invalid byte counts as one character", "\xff\tx\nab\ty\n", "\xff   x\nab  y\n"},
      {"empty cells are padded like any other", "\tx\nab\ty\n", "    x\nab  y\n"},
      {"a line without a tab splits the column into two blocks", "a\tb\nheading\nlonger\tc\n",
       "a  b\nheading\nlonger  c\n"},
      {"a line with fewer cells ends the block of the later columns only",
       "aaaa\tbb\tc\na\tbbbbbb\na\tbbbb\tc\n", "aaaa  bb  c\na     bbbbbb\na     bbbb  c\n"},
      {"an unfinished last line is written without a newline", "a\tb\nccc\td", "a    b\nccc  d"},
      {"text after a trailing newline is nothing", "a\tb\n", "a  b\n"},
      {"empty input writes nothing", "", ""},
      {"blank lines stay", "a\tb\n\nc\td\n", "a  b\n\nc  d\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render(c.in), c.want) << c.name;
  }
}

TEST(TableWriter, PaddingMinimumWidthAndPadCharacterAreHonoured) {
  EXPECT_EQ(render("ab\tc\nx\ty\n", 3), "ab   c\nx    y\n");
  EXPECT_EQ(render("ab\tc\n", 1, 6), "ab    c\n");
  EXPECT_EQ(render("ab\tc\nabcdefgh\td\n", 1, 6), "ab       c\nabcdefgh d\n");
  EXPECT_EQ(render("ab\tc\nabcd\td\n", 2, 0, '.'), "ab....c\nabcd..d\n");
}

TEST(TableWriter, TextSplitAcrossWritesAndRowsAlignAsOne) {
  std::ostringstream out;
  cmd::TableWriter table(out);
  table.write("NA");
  table.write("ME\tKI");
  table.write("ND\n");
  table.row({"x", "task"});
  table.row(std::vector<std::string>{"longer-name", "board"});
  table.flush();
  EXPECT_EQ(out.str(), "NAME         KIND\nx            task\nlonger-name  board\n");
}

TEST(TableWriter, NothingIsWrittenBeforeFlushExceptLinesWithoutTabs) {
  std::ostringstream out;
  cmd::TableWriter table(out);
  table.write("a\tb\nlonger\tc\n");
  EXPECT_EQ(out.str(), "");
  // A line without tabs settles every width above it, so the lines so far go
  // out at once and stay ahead of what the caller writes directly.
  table.write("Summary\n");
  EXPECT_EQ(out.str(), "a       b\nlonger  c\nSummary\n");
  out << "direct\n";
  table.write("x\ty\n");
  table.flush();
  EXPECT_EQ(out.str(), "a       b\nlonger  c\nSummary\ndirect\nx  y\n");
  // The writer is reusable after a flush.
  table.write("p\tq\n");
  table.flush();
  EXPECT_EQ(out.str(), "a       b\nlonger  c\nSummary\ndirect\nx  y\np  q\n");
}

TEST(TableWriter, DisplayWidthCountsCodePointsAndInvalidBytesOneEach) {
  struct Case {
    std::string text;
    int want;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"é", 1},
      {"日本", 2},
      {"\xF0\x9F\x98\x80", 1},  // an emoji, four bytes
      {"\xff", 1},
      {"\xE2\x82", 2},          // a three-byte sequence cut short
      {"\xC0\x80", 2},          // overlong form of NUL
      {"\xED\xA0\x80", 3},      // a surrogate half
      {"\xF4\x90\x80\x80", 4},  // beyond U+10FFFF
      {"a\xE2\x82\xACz", 3},    // a, euro sign, z
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmd::displayWidth(c.text), c.want) << testing::PrintToString(c.text);
  }
}

}  // namespace
