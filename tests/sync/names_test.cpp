#include "sync/names.h"

#include <gtest/gtest.h>

#include <string>

namespace names_test {

struct StemCase {
  std::string title;
  std::string stem;
};

TEST(NormalizeFilename, DerivesSafeStemsFromTitles) {
  std::string hundredCJK;
  for (int i = 0; i < 100; ++i) hundredCJK += "\u65e5";
  const StemCase cases[] = {
      {"My first task", "My-first-task"},
      {"Fix: login / signup!", "Fix-login-signup"},
      {"Release 1.2 notes", "Release-1.2-notes"},
      {"   ", "untitled"},
      {"???", "untitled"},
      {"\u00a0", "untitled"},
      {"a - b -- c", "a-b-c"},
      {"--x--", "x"},
      {"tab\there\nnewline", "tab-here-newline"},
      // Control characters are unsafe like the listed characters.
      {"bell\x07" "and\x1b[31mred", "bell-and-31mred"},
      {"c1\u0085x", "c1-x"},
      // So are bidirectional controls: `ls` would show the name reordered.
      {"evil\u202Edm.exe", "evil-dm.exe"},
      {"\u2066a\u2069 \u200Eb\u200F", "a-b"},
      {"\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},
      // Leading dots would hide the file from every later scan.
      {".env notes", "env-notes"},
      {"...", "untitled"},
      {"a\xff" "b", "a-b"},
      // 100 CJK characters are 300 bytes: the 240-byte cap keeps 80.
      {hundredCJK, hundredCJK.substr(0, 240)},
      {"x\u00a0y", "x\u00a0y"},
      // Device names some file systems reserve, whatever the case or the
      // extension after them, get a mark that frees them.
      {"CON", "CON_"},
      {"nul", "nul_"},
      {"aux.txt", "aux_.txt"},
      {"Com1", "Com1_"},
      {"lpt9.log", "lpt9_.log"},
      {"console", "console"},
      {"com10", "com10"},
  };
  for (const auto& c : cases) EXPECT_EQ(qvsync::NormalizeFilename(c.title, 100), c.stem) << c.title;
}

TEST(NormalizeFilename, CutsAtCharactersAndBytesWithoutTrailingDash) {
  std::string long120 = std::string(98, 'a') + " b" + std::string(20, 'c');
  EXPECT_EQ(qvsync::NormalizeFilename(long120, 100), std::string(98, 'a') + "-b");
  EXPECT_EQ(qvsync::NormalizeFilename(std::string(99, 'a') + " b", 100), std::string(99, 'a'));

  // 100 four-byte characters are 400 bytes: the stem stops at 240 bytes,
  // on a character boundary.
  std::string emoji;
  for (int i = 0; i < 100; ++i) emoji += "\U0001F600";
  std::string stem = qvsync::NormalizeFilename(emoji, 100);
  EXPECT_EQ(stem.size(), 240u);
  EXPECT_EQ(stem, emoji.substr(0, 240));
}

TEST(GenerateNoteFilename, NumbersPastTakenNames) {
  std::set<std::string> taken;
  EXPECT_EQ(qvsync::GenerateNoteFilename("Plan", "Goals", nullptr), "Plan-Goals.md");
  taken.insert("Plan-Goals.md");
  EXPECT_EQ(qvsync::GenerateNoteFilename("Plan", "Goals", &taken), "Plan-Goals-2.md");
  taken.insert("Plan-Goals-2.md");
  EXPECT_EQ(qvsync::GenerateNoteFilename("Plan", "Goals", &taken), "Plan-Goals-3.md");
  // Each half is cut to 50 characters.
  EXPECT_EQ(qvsync::GenerateNoteFilename(std::string(60, 't'), std::string(60, 'n'), nullptr),
            std::string(50, 't') + "-" + std::string(50, 'n') + ".md");
}

TEST(DeriveNoteTitle, TakesFirstLineWithTextWithoutHeadingMarks) {
  EXPECT_EQ(qvsync::DeriveNoteTitle("## Goals\nmore"), "Goals");
  EXPECT_EQ(qvsync::DeriveNoteTitle(""), "note");
  EXPECT_EQ(qvsync::DeriveNoteTitle("\n  \n###\n#\n"), "note");
  EXPECT_EQ(qvsync::DeriveNoteTitle("\n#\n  body line  \n"), "body line");
}

TEST(NormalizeForLookup, TrimsLowersAndDropsOneMdEnding) {
  EXPECT_EQ(qvsync::NormalizeForLookup(" My Task.MD"), "my task");
  EXPECT_EQ(qvsync::NormalizeForLookup("Report.md.md"), "report.md");
}

TEST(TakenNames, NeverCollidesCaseFoldedWithFolderFilesOrTheGuide) {
  qvsync::TakenNames names;
  names.add("plan.md");
  EXPECT_EQ(names.claim("Plan"), "Plan-2.md");
  EXPECT_EQ(names.claim("PLAN"), "PLAN-3.md");
  EXPECT_EQ(names.claim("qvsync"), "qvsync-2.md");
  EXPECT_EQ(names.claim("Other"), "Other.md");
  EXPECT_TRUE(names.contains("OTHER.MD"));
  // Numbering goes on past names taken in the folder and by earlier claims.
  names.add("Other-3.md");
  EXPECT_EQ(names.claim("Other"), "Other-2.md");
  EXPECT_EQ(names.claim("other"), "other-4.md");
  EXPECT_EQ(names.claim("Other"), "Other-5.md");
}

}  // namespace
