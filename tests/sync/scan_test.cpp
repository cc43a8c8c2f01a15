#include "sync/scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_home.h"
#include "sync/fs.h"

namespace scan_test {

using testing_support::TempHome;

constexpr const char* kT1 = "11111111-0000-0000-0000-000000000001";
constexpr const char* kN1 = "22222222-0000-0000-0000-000000000002";

struct Folder {
  TempHome dir;
  std::vector<std::string> warnings;

  void write(const std::string& name, const std::string& content, qvsync::Millis mtime = 1000000) {
    dir.write(name, content);
    EXPECT_TRUE(qvsync::SetMtime((dir.path() / name).string(), mtime));
  }
  qvsync::FlatFileScanResult scan(qvsync::Millis watermark = 0) {
    auto result = qvsync::ScanFlatFiles(dir.path().string(), watermark,
                                        [this](const std::string& line) { warnings.push_back(line); });
    EXPECT_TRUE(result);
    return result ? *result : qvsync::FlatFileScanResult{};
  }
};

TEST(ScanFlatFiles, ReadsOnlySyncFilesChangedAfterTheWatermark) {
  Folder f;
  for (auto name : {"Plan.MD", ".draft.md", "QVSYNC.md", "notes.markdown", "README.md", "archive/inner.md"}) {
    f.write(name, "x", 1000);
  }
  f.write("old.md", "x", 5000);
  f.write("new.md", "x", 5001);
  auto names = [](const qvsync::FlatFileScanResult& r) {
    std::vector<std::string> out;
    for (const auto& t : r.Tasks) out.push_back(t.Filename);
    return out;
  };
  EXPECT_EQ(names(f.scan(0)), (std::vector<std::string>{"README.md", "new.md", "old.md"}));
  EXPECT_EQ(names(f.scan(5000)), (std::vector<std::string>{"new.md"}));
}

TEST(ScanFlatFiles, ReadsTasksWithAndWithoutFrontmatter) {
  Folder f;
  f.write("Buy.md", "Buy milk\nand eggs\n");
  f.write("Heading.md", "\n# Plans\nbody");
  f.write("My Ideas.md", "");
  f.write("Typed.md", "---\nstatus: 3\nid: 42\ntags: [a, 1, b]\ndeadline: 2025-03-01\n---\n\nSee [x](./X.md \"task://abcd\")");
  auto r = f.scan();
  ASSERT_EQ(r.Tasks.size(), 4u);
  EXPECT_EQ(r.Tasks[0].Task.Title, "Buy milk");
  EXPECT_EQ(r.Tasks[0].Task.Description, "Buy milk\nand eggs");
  EXPECT_EQ(r.Tasks[0].Task.Status, "todo");
  EXPECT_EQ(r.Tasks[1].Task.Title, "Plans");
  EXPECT_EQ(r.Tasks[1].Task.Description, "# Plans\nbody");
  EXPECT_EQ(r.Tasks[2].Task.Title, "My-Ideas");
  const auto& typed = r.Tasks[3];
  EXPECT_EQ(typed.TaskID, "");  // a number is no identifier
  EXPECT_EQ(typed.Task.Title, "See [x](./X.md \"task://abcd\")");
  EXPECT_EQ(typed.Task.Status, "todo");
  EXPECT_EQ(typed.Task.Tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(typed.Task.Deadline, "2025-03-01");
  EXPECT_EQ(typed.Task.Description, "See [x](task://abcd)");
  EXPECT_TRUE(f.warnings.empty());
}

TEST(ScanFlatFiles, SkipsUnreadableFrontmatterWithOneWarning) {
  Folder f;
  f.write("Broken.md", "---\ntitle: [unclosed\n---\nbody\n");
  f.write("Open.md", "---\ntitle: never closed\n");
  f.write("Crlf.md", "---\r\ntitle: Windows\r\n---\r\nbody\r\n");
  auto r = f.scan();
  ASSERT_EQ(r.Tasks.size(), 1u);
  EXPECT_EQ(r.Tasks[0].Task.Title, "Windows");
  EXPECT_EQ(r.Tasks[0].Task.Description, "body");
  ASSERT_EQ(f.warnings.size(), 2u);
  EXPECT_TRUE(f.warnings[0].starts_with("Warning: skipping Broken.md: its frontmatter is not valid YAML: "))
      << f.warnings[0];
  EXPECT_EQ(f.warnings[1], "Warning: skipping Open.md: it has no closing \"---\" line");
}

TEST(ScanFlatFiles, SkipsIdentifiersThatAreNotUUIDs) {
  Folder f;
  f.write("Evil.md", "---\nid: ../../admin\ntitle: x\n---\n");
  f.write("EvilNote.md", "---\ntask_id: \"abc?x=1\"\n---\nnote");
  f.write("Good.md", std::string("---\nid: ") + kT1 + "\ntitle: Good\n---\n");
  auto r = f.scan();
  ASSERT_EQ(r.Tasks.size(), 1u);
  EXPECT_EQ(r.Tasks[0].TaskID, kT1);
  EXPECT_TRUE(r.Notes.empty());
  EXPECT_EQ(f.warnings, (std::vector<std::string>{
                            "Warning: skipping Evil.md: id \"../../admin\" is not an identifier",
                            "Warning: skipping EvilNote.md: task_id \"abc?x=1\" is not an identifier"}));
}

TEST(BuildFilenameMaps, MapsIdentifiersAndTitlesWithAndWithoutFullParse) {
  Folder f;
  f.write("Weekly Review.md", std::string("---\nid: ") + kT1 + "\ntitle: Review\n---\n");
  // Written by hand in shapes the line reader leaves to the YAML reader.
  f.write("Other.md", "---\n\"id\": \"33333333-0000-0000-0000-000000000003\"\ntitle: >-\n  Folded\n  title\n---\n");
  f.write("Note.md", std::string("---\nid: ") + kN1 + "\ntask_id: '" + kT1 + "'\n---\n");
  f.write("NoId.md", "---\ntitle: Lonely\n---\n");
  f.write("Broken.md", "---\nid: [x\n---\n");
  auto maps = qvsync::BuildFilenameMaps(f.dir.path().string());
  ASSERT_TRUE(maps);
  EXPECT_EQ(maps->Tasks, (qvsync::TaskFilenameMap{{kT1, "Weekly Review.md"},
                                                  {"33333333-0000-0000-0000-000000000003", "Other.md"}}));
  EXPECT_EQ(maps->Notes, (qvsync::NoteFilenameMap{{std::string(kT1) + "/" + kN1, "Note.md"}}));
  EXPECT_EQ(maps->Titles, (qvsync::TitleToTaskIDMap{{"review", kT1},
                                                    {"weekly review", kT1},
                                                    {"folded title", "33333333-0000-0000-0000-000000000003"},
                                                    {"other", "33333333-0000-0000-0000-000000000003"}}));
}

TEST(ClassifyScanResults, GroupsNotesUnderTheirTaskChanges) {
  qvsync::FlatFileScanResult scan;
  scan.Tasks.push_back({"New.md", "", {"New", "", "todo", {}, ""}, 1});
  scan.Tasks.push_back({"A.md", "A", {"A", "", "todo", {}, ""}, 2});
  scan.Notes.push_back({"n1.md", "N1", "A", "t", "c1", 3});
  scan.Notes.push_back({"n2.md", "", "A", "t", "c2", 4});
  scan.Notes.push_back({"n3.md", "N3", "B", "t", "c3", 5});
  scan.Notes.push_back({"n4.md", "N4", "B", "t", "c4", 6});
  auto c = qvsync::ClassifyScanResults(scan, {{"B", "B.md"}});
  ASSERT_EQ(c.NewTasks.size(), 1u);
  ASSERT_EQ(c.NewNotes.size(), 1u);
  EXPECT_EQ(c.NewNotes[0].Filename, "n2.md");
  ASSERT_EQ(c.LocalChanges.size(), 2u);
  EXPECT_EQ(c.LocalChanges[0].TaskID, "A");
  ASSERT_EQ(c.LocalChanges[0].Notes.size(), 1u);
  EXPECT_EQ(c.LocalChanges[1].TaskID, "B");
  EXPECT_EQ(c.LocalChanges[1].Filename, "B.md");
  EXPECT_TRUE(c.LocalChanges[1].Task.Title.empty());
  EXPECT_EQ(c.LocalChanges[1].Notes.size(), 2u);
  EXPECT_TRUE(c.Skipped.empty());
}

}  // namespace
