// The pieces of `graph` that need no service: the description preview and
// the two printers over hand-built nodes.
#include "cmd/graph.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace graph_test {

// Each case checks one rule of the preview. Lines that hold only whitespace are skipped before the
// limit is counted. Each kept line is trimmed at both ends: this covers CR and non-ASCII spaces
// such as U+00A0, U+3000, U+2003 and U+0085, but not letters like é. The kept lines are joined by
// a single "\n" with none at the end. A limit of 0 gives an empty string.
TEST(DescriptionPreview, KeepsTheFirstNonBlankLinesTrimmed) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t lines;
    std::string want;
  };
  const Case cases[] = {
      {"three lines give the first two", "one\ntwo\nthree", 2, "one\ntwo"},
      {"blank lines are skipped", "\n\n  \t\none\n\n two \n", 2, "one\ntwo"},
      {"a single line", "only", 2, "only"},
      {"all blank", " \n\t\n\r\n", 2, ""},
      {"empty", "", 2, ""},
      {"carriage returns are trimmed", "a\r\nb\r\nc\r\n", 2, "a\nb"},
      {"inner spaces stay", "  a  b  \n", 2, "a  b"},
      {"unicode spaces are trimmed too", "\u00A0\u3000wide\u2003\n\u0085next\u00A0", 2, "wide\nnext"},
      {"other characters are not spaces", "\u00E9t\u00E9\u00A0\n", 2, "\u00E9t\u00E9"},
      {"zero lines", "one\ntwo", 0, ""},
      {"more lines than asked for", "a\nb\nc\nd", 3, "a\nb\nc"},
  };
  for (const auto& c : cases) {
    // The streamed case name tells which row failed, since all rows share one assertion.
    EXPECT_EQ(cmd::getDescriptionPreview(c.text, c.lines), c.want) << c.name;
  }
}

// Sets only the fields the printers read. Tags and description default to empty, so such a node
// prints no bracketed tag list and no description lines.
api::Task task(std::string id, std::string title, std::string status, std::vector<std::string> tags = {},
               std::string description = {}) {
  api::Task t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.status = std::move(status);
  t.tags = std::move(tags);
  t.description = std::move(description);
  return t;
}

// Each node is a task, a depth and a relation word. The expected output shows root with no arrow,
// parent as ←, linked as ↔ and subtask as →. IDs are cut to their first eight characters, and "dd"
// prints whole. The subtask sits at depth 3 with no depth-2 node above it, which shows the tree
// indents by depth alone.
std::vector<cmd::graphNode> sampleNodes() {
  return {
      {task("aaaaaaaa-1111", "Root", "open", {"a", "b"}, "Why\n\nhow\nmore"), 0, "root"},
      {task("bbbbbbbb-2222", "Up", "done"), 1, "parent"},
      {task("cccccccc-3333", "A title longer than forty bytes is never cut here", "todo", {}, "  x  "), 1,
       "linked"},
      {task("dd", "Short id", "todo", {"t"}), 3, "subtask"},
  };
}

// The third argument turns descriptions on and the fourth leaves text unsanitized. The tree
// indents two spaces per depth and puts description lines one level deeper behind "│ ". The list
// drops node indentation but keeps description lines at two spaces. "Why\n\nhow\nmore" shows only
// two lines: the blank line is skipped and the preview stops at two.
TEST(GraphPrinters, TreeIndentsByDepthAndListDoesNot) {
  std::ostringstream tree, list;
  cmd::printGraphTree(sampleNodes(), tree, true, false);
  cmd::printGraphList(sampleNodes(), list, true, false);
  EXPECT_EQ(tree.str(),
            "[aaaaaaaa] Root (open) [a, b]\n"
            "  │ Why\n"
            "  │ how\n"
            "  ← [bbbbbbbb] Up (done)\n"
            "  ↔ [cccccccc] A title longer than forty bytes is never cut here (todo)\n"
            "    │ x\n"
            "      → [dd] Short id (todo) [t]\n");
  EXPECT_EQ(list.str(),
            "[aaaaaaaa] Root (open) [a, b]\n"
            "  │ Why\n"
            "  │ how\n"
            "← [bbbbbbbb] Up (done)\n"
            "↔ [cccccccc] A title longer than forty bytes is never cut here (todo)\n"
            "  │ x\n"
            "→ [dd] Short id (todo) [t]\n");
}

// With descriptions off, each node is exactly one line in both printers.
TEST(GraphPrinters, WithoutDescriptionsOnlyNodeLinesRemain) {
  std::ostringstream tree, list;
  cmd::printGraphTree(sampleNodes(), tree, false, false);
  cmd::printGraphList(sampleNodes(), list, false, false);
  EXPECT_EQ(tree.str(),
            "[aaaaaaaa] Root (open) [a, b]\n"
            "  ← [bbbbbbbb] Up (done)\n"
            "  ↔ [cccccccc] A title longer than forty bytes is never cut here (todo)\n"
            "      → [dd] Short id (todo) [t]\n");
  EXPECT_EQ(list.str(),
            "[aaaaaaaa] Root (open) [a, b]\n"
            "← [bbbbbbbb] Up (done)\n"
            "↔ [cccccccc] A title longer than forty bytes is never cut here (todo)\n"
            "→ [dd] Short id (todo) [t]\n");
}

// With the fourth argument true, ESC, BEL and the lone byte 0x9B each become U+FFFD. The rest of
// each escape sequence, such as "[1m", stays as plain text.
TEST(GraphPrinters, ServiceTextIsMadeSafeOnATerminal) {
  std::vector<cmd::graphNode> nodes = {
      {task("aaaaaaaa", "T\x1b[1m", "s\x07", {"x\x1b"}, "d\x1b[0m\nnext\x9b"), 0, "root"}};
  std::ostringstream out;
  cmd::printGraphTree(nodes, out, true, true);
  EXPECT_EQ(out.str(),
            "[aaaaaaaa] T\uFFFD[1m (s\uFFFD) [x\uFFFD]\n"
            "  │ d\uFFFD[0m\n"
            "  │ next\uFFFD\n");
}

}  // namespace
