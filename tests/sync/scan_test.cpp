#include "sync/scan.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.h"
#include "sync/fs.h"
#include "sync/markdown.h"
#include "text/utf8.h"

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
  f.write("Typed.md", "---\nstatus:\nid: ~\ntags: [a, b]\ndeadline: 2025-03-01\n---\n\nSee [x](./X.md \"task://abcd\")");
  auto r = f.scan();
  ASSERT_EQ(r.Tasks.size(), 4u);
  EXPECT_EQ(r.Tasks[0].Task.Title, "Buy milk");
  EXPECT_EQ(r.Tasks[0].Task.Description, "Buy milk\nand eggs");
  EXPECT_EQ(r.Tasks[0].Task.Status, "todo");
  EXPECT_EQ(r.Tasks[1].Task.Title, "Plans");
  EXPECT_EQ(r.Tasks[1].Task.Description, "# Plans\nbody");
  EXPECT_EQ(r.Tasks[2].Task.Title, "My-Ideas");
  const auto& typed = r.Tasks[3];
  EXPECT_EQ(typed.TaskID, "");  // null is no identifier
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
  // YAML, but not text where the scan reads text: the warning says which.
  f.write("Number.md", "---\nstatus: 3\nid: 42\n---\n");
  f.write("Tags.md", "---\ntags: [a, 1, b]\n---\n");
  f.write("Title.md", "---\ntitle: {a: b}\n---\n");
  auto r = f.scan();
  ASSERT_EQ(r.Tasks.size(), 1u);
  EXPECT_EQ(r.Tasks[0].Task.Title, "Windows");
  EXPECT_EQ(r.Tasks[0].Task.Description, "body");
  ASSERT_EQ(f.warnings.size(), 5u);
  EXPECT_TRUE(f.warnings[0].starts_with("Warning: skipping Broken.md: its frontmatter is not valid YAML: "))
      << f.warnings[0];
  EXPECT_EQ(std::vector<std::string>(f.warnings.begin() + 1, f.warnings.end()),
            (std::vector<std::string>{"Warning: skipping Number.md: its id is not text (put 42 in quotes: \"42\")",
                                      "Warning: skipping Open.md: it has no closing \"---\" line",
                                      "Warning: skipping Tags.md: its tags are not a list of text (put 1 in quotes: "
                                      "\"1\")",
                                      "Warning: skipping Title.md: its title is not text (write it as text, in quotes "
                                      "if it starts with \"[\" or \"{\")"}));
}

// The title the YAML reader reads from a file's frontmatter.
std::string fullTitle(const std::string& content) {
  auto parsed = qvsync::ParseFrontmatter(content);
  if (!parsed || !*parsed) return "(unreadable)";
  return qvsync::getFrontmatterString((*parsed)->Frontmatter, "title");
}

// The maps' key reader and the scan's full reader agree on every file: one
// the scan cannot read, whichever line is at fault, is broken for the maps
// too, so its task keeps it and nothing is pulled over it.
TEST(FileKeysOf, CallsAFileBrokenExactlyWhenTheScanCannotReadIt) {
  struct Case {
    std::string lines;  // after the id line
    bool broken;
  };
  const Case cases[] = {
      {"created_at: \"2025-01-01T10:00:00Z\"\nstatus: todo\ntags:\n    - docs\n    - release\ntitle: 'Meeting: Q3'\n"
       "updated_at: \"2025-01-01T10:00:00Z\"\n",
       false},
      {"status: [in-progress\n", true},
      {"status: 'in-progress\n", true},
      {"tags: [docs, release\n", true},
      {"created_at: [2025\n", true},
      {"title: a: b\n", true},
      {"title: \"quoted\" and more\n", true},
      {"status: todo\nstatus: done\n", true},
      {"title: bell\x01\n", true},
      {"tags:\n\t- docs\n", true},
      // YAML, but not text where the scan reads text.
      {"status: [in-progress]\n", true},
      {"title: 2025\n", true},
      {"tags: docs\n", true},
      {"tags: [docs, 2]\n", true},
      {"tags:\n- docs\n- 2\n", true},
      // What the scan reads as it is.
      {"status:\n", false},
      {"deadline: 2025-03-01\n", false},
      {"# a comment\ntitle: \"2025\"\n", false},
      {"tags:\n- docs\n- release\n", false},
      {"tags:\n  - docs\n    and more\n", false},
      {"extra: {a: [1, 2]}\n", false},
      {"title: >-\n  Folded\n  title\n", false},
      // Line breaks to the YAML reader inside a plain value: the rest of the
      // line is a line of its own there.
      {"title: Standup\u0085notes\n", true},
      {"title: Standup\u2028notes\n", true},
      {"title: Standup\u2029notes\n", true},
      {"status: todo\ntags:\n    - docs\u2028release\n", true},
      // ... or a line it reads on: a key after a comment, a title folded
      // with a space.
      {"# a comment\u2028title: x\n", false},
      {"title: Standup\u2028  notes\n", false},
      {"title: 'Standup\u2029notes'\n", false},
      // Space to this program but not to YAML, which keeps it in the value.
      {"title: Standup\u00A0\n", false},
      {"title: \u3000Standup\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string content = std::string("---\nid: ") + kT1 + "\n" + c.lines + "---\n\nbody\n";
    auto keys = qvsync::FileKeysOf(content);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->Broken, c.broken);
    EXPECT_EQ(keys->ID, kT1);
    EXPECT_EQ(qvsync::ReadSyncFileContent("Standup.md", content).has_value(), !c.broken);
    if (!c.broken) {
      EXPECT_EQ(keys->Title, fullTitle(content));
    }
  }
  auto open = qvsync::FileKeysOf(std::string("---\nid: ") + kT1 + "\nstatus: todo\n");
  ASSERT_TRUE(open);
  EXPECT_EQ(*open, (qvsync::FileKeys{kT1, "", "", true}));
  EXPECT_FALSE(qvsync::FileKeysOf("Just words\n"));
}

// A value the scan cannot read as the text or list of text its key holds is
// refused with how to mend it.
TEST(ReadSyncFileContent, RefusesAValueOfTheWrongTypeSayingHowToMendIt) {
  struct Case {
    std::string lines, reason;
  };
  const std::string brackets = "in quotes if it starts with \"[\" or \"{\")";
  const Case cases[] = {
      {"id: 42\n", "its id is not text (put 42 in quotes: \"42\")"},
      {"task_id: 7\n", "its task_id is not text (put 7 in quotes: \"7\")"},
      {"title: 2026\n", "its title is not text (put 2026 in quotes: \"2026\")"},
      {"title: 1.5\n", "its title is not text (put 1.5 in quotes: \"1.5\")"},
      {"status: true\n", "its status is not text (put true in quotes: \"true\")"},
      {"deadline: 2030\n", "its deadline is not text (put 2030 in quotes: \"2030\")"},
      {"status: [in-progress]\n", "its status is not text (write it as text, " + brackets},
      {"title: {a: b}\n", "its title is not text (write it as text, " + brackets},
      {"title:\n  - a\n", "its title is not text (write it as text, " + brackets},
      {"tags: [docs, 2026]\n", "its tags are not a list of text (put 2026 in quotes: \"2026\")"},
      {"tags:\n- docs\n- false\n", "its tags are not a list of text (put false in quotes: \"false\")"},
      {"tags:\n- docs\n-\n", "its tags are not a list of text (remove the empty tag)"},
      {"tags: [docs, [a]]\n", "its tags are not a list of text (write each tag as text, " + brackets},
      {"tags: docs\n", "its tags are not a list of text (write them as a list: [docs])"},
      {"tags: 2026\n", "its tags are not a list of text (write them as a list: [\"2026\"])"},
      {"tags: {a: b}\n", "its tags are not a list of text (write them as a list: [first, second])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    auto read = qvsync::ReadSyncFileContent("Alpha.md", "---\n" + c.lines + "---\n\nbody\n");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.reason);
  }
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

// Only the very version a record was taken from, read after its last
// change had settled, spares the file from being opened.
TEST(RecordHolds, OnlyForTheVersionRecordedAfterItsLastChange) {
  const qvsync::FileStat stat{1, 7, 100, 5000000000, 0644, 6000000000};
  qvsync::FileRecord held;
  held.Size = 100;
  held.MtimeNanos = 5000000000;
  held.CtimeNanos = 6000000000;
  held.Ino = 7;
  held.RecordedNanos = 6000000001;
  EXPECT_TRUE(qvsync::RecordHolds(held, stat));
  struct Case {
    const char* name;
    void (*change)(qvsync::FileRecord&);
  };
  const Case cases[] = {
      {"another size", [](qvsync::FileRecord& r) { r.Size = 101; }},
      {"another modification time", [](qvsync::FileRecord& r) { r.MtimeNanos = 4000000000; }},
      // An edit whose modification time was put back.
      {"another change time", [](qvsync::FileRecord& r) { r.CtimeNanos = 5500000000; }},
      // A new file renamed over it with the old times.
      {"another inode", [](qvsync::FileRecord& r) { r.Ino = 8; }},
      // Read in the tick of its last change: a second change in that tick
      // would leave every value as it is.
      {"recorded in the tick of its change", [](qvsync::FileRecord& r) { r.RecordedNanos = r.CtimeNanos; }},
      {"recorded before its change", [](qvsync::FileRecord& r) { r.RecordedNanos = r.CtimeNanos - 1; }},
      {"an older release's record", [](qvsync::FileRecord& r) { r.CtimeNanos = 0; }},
  };
  for (const auto& c : cases) {
    qvsync::FileRecord record = held;
    c.change(record);
    EXPECT_FALSE(qvsync::RecordHolds(record, stat)) << c.name;
  }
}

// A file whose record holds is not opened: the maps take its identifiers
// and title from the record, and the scan passes it by.
TEST(BuildFilenameMaps, AFileWhoseRecordHoldsIsNotOpened) {
  Folder f;
  f.write("A.md", "---\nid: " + std::string(kT1) + "\ntitle: On disk\n---\n");
  const std::string path = (f.dir.path() / "A.md").string();
  auto stat = qvsync::StatFile(path);
  ASSERT_TRUE(stat);
  qvsync::SyncState state;
  qvsync::FileRead read{stat->Size, stat->MtimeNanos, stat->CtimeNanos, stat->Ino, qvsync::ContentDigest("other"),
                        qvsync::FileKeys{kN1, "", "Recorded", false}};
  state.Files["A.md"] = qvsync::RecordOf(read, stat->CtimeNanos + 1);
  auto entries = qvsync::ListDir(f.dir.path().string());
  ASSERT_TRUE(entries);
  auto maps = qvsync::BuildFilenameMaps(f.dir.path().string(), *entries, &state);
  EXPECT_EQ(maps.Tasks, (qvsync::TaskFilenameMap{{kN1, "A.md"}}));
  EXPECT_EQ(maps.Titles.at("recorded"), kN1);
  auto scanned = qvsync::ScanFlatFiles(f.dir.path().string(), *entries, 0, [](const std::string&) {}, &state);
  EXPECT_TRUE(scanned.Tasks.empty());
  EXPECT_TRUE(scanned.Reads.empty());

  // Recorded in the tick of its change: opened, and read as it is.
  state.Files["A.md"].RecordedNanos = stat->CtimeNanos;
  maps = qvsync::BuildFilenameMaps(f.dir.path().string(), *entries, &state);
  EXPECT_EQ(maps.Tasks, (qvsync::TaskFilenameMap{{kT1, "A.md"}}));
  scanned = qvsync::ScanFlatFiles(f.dir.path().string(), *entries, 0, [](const std::string&) {}, &state);
  ASSERT_EQ(scanned.Tasks.size(), 1u);
  EXPECT_EQ(scanned.Tasks[0].Task.Title, "On disk");
}

// Under the name of a file the state knows, a link, a folder or a pipe is
// refused on every pass and keeps the ids the file's record last held, so
// its task keeps its place; under a name the state does not know, a link
// and a pipe are refused all the same, and a folder is a sub-folder. A file
// that now reads without frontmatter is read as it is, bound to nothing.
TEST(ScanFlatFiles, ANameTheStateKnowsThatIsNoFileIsRefusedAndKeepsItsIds) {
  struct Case {
    const char* name;
    void (*put)(const std::filesystem::path&);
    std::string why;  // empty: passed over without a word
  };
  const Case cases[] = {
      {"a symbolic link", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/etc/hostname", p); },
       "it is a symbolic link"},
      {"a directory", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); },
       "it is a directory"},
      {"a fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "it is not a regular file"},
  };
  const std::string note = std::string(kT1) + "/" + kN1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Folder f;
    for (auto name : {"Task.md", "Note.md", "Unknown.md"}) c.put(f.dir.path() / name);
    qvsync::SyncState state;
    state.Files["Task.md"].KeysKnown = true;
    state.Files["Task.md"].Keys = qvsync::FileKeys{kT1, "", "Task", false};
    state.Files["Note.md"].KeysKnown = true;
    state.Files["Note.md"].Keys = qvsync::FileKeys{kN1, kT1, "", false};
    auto entries = qvsync::ListDir(f.dir.path().string());
    ASSERT_TRUE(entries);
    auto maps = qvsync::BuildFilenameMaps(f.dir.path().string(), *entries, &state);
    EXPECT_EQ(maps.Tasks, (qvsync::TaskFilenameMap{{kT1, "Task.md"}}));
    EXPECT_EQ(maps.Notes, (qvsync::NoteFilenameMap{{note, "Note.md"}}));
    auto scanned = qvsync::ScanFlatFiles(f.dir.path().string(), *entries, 0,
                                         [&](const std::string& line) { f.warnings.push_back(line); }, &state);
    std::vector<std::string> refused = {"Note.md", "Task.md"};
    if (std::string(c.name) != "a directory") refused.push_back("Unknown.md");
    EXPECT_EQ(scanned.Refused, refused);
    std::vector<std::string> said;
    for (const auto& name : scanned.Refused) said.push_back("Warning: skipping " + name + ": " + c.why);
    EXPECT_EQ(f.warnings, said);
    EXPECT_TRUE(scanned.Tasks.empty());
    EXPECT_TRUE(scanned.Reads.empty());
  }
  // A task bound by the state to a name whose record knows no keys (an
  // older state) keeps that name too.
  Folder f;
  std::filesystem::create_symlink("/etc/hostname", f.dir.path() / "Old.md");
  qvsync::SyncState state;
  state.Tasks[kT1].File = "Old.md";
  auto entries = qvsync::ListDir(f.dir.path().string());
  ASSERT_TRUE(entries);
  EXPECT_EQ(qvsync::BuildFilenameMaps(f.dir.path().string(), *entries, &state).Tasks,
            (qvsync::TaskFilenameMap{{kT1, "Old.md"}}));
  // A known file that reads without frontmatter now is no longer that task's.
  Folder plain;
  plain.write("Task.md", "Just words\n");
  qvsync::SyncState known;
  known.Files["Task.md"].KeysKnown = true;
  known.Files["Task.md"].Keys = qvsync::FileKeys{kT1, "", "Task", false};
  known.Tasks[kT1].File = "Task.md";
  entries = qvsync::ListDir(plain.dir.path().string());
  ASSERT_TRUE(entries);
  EXPECT_TRUE(qvsync::BuildFilenameMaps(plain.dir.path().string(), *entries, &known).Tasks.empty());
  auto scanned = qvsync::ScanFlatFiles(plain.dir.path().string(), *entries, 0,
                                       [&](const std::string& line) { plain.warnings.push_back(line); }, &known);
  ASSERT_EQ(scanned.Tasks.size(), 1u);
  EXPECT_EQ(scanned.Tasks[0].Task.Title, "Just words");
  EXPECT_TRUE(scanned.Refused.empty());
  EXPECT_TRUE(plain.warnings.empty());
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

// The key reader's fast path vouches only for what the YAML reader reads the
// same: every character YAML treats apart (line breaks, byte-order marks,
// controls, white space of other kinds, indicators, quotes) in each place of
// a one-line value, on each kind of line the scan reads, gives the same
// verdict and the same keys either way.
TEST(FileKeysOf, AgreesWithTheFullReaderOnEveryCharacterYAMLTreatsApart) {
  std::vector<char32_t> specials = {0x7F, 0xA0, 0x1680, 0x2003, 0x200B, 0x2028, 0x2029, 0x202F, 0x3000,
                                    0xFEFF, 0xFFFD, 0x1F600};
  for (char32_t c = 0; c < 0x20; ++c) specials.push_back(c);
  for (char32_t c = 0x80; c < 0xA0; ++c) specials.push_back(c);
  for (char c : std::string_view(" #:\"'-?|>[]{},&*!%@`\\~=")) specials.push_back(static_cast<unsigned char>(c));
  const std::vector<std::string> shapes = {"{}", "a{}", "{}a", "a{}b", "a {} b", "a{} b", "a {}b", "a{}  b",
                                           "'a{}b'", "\"a{}b\"", "- a{}"};
  const std::vector<std::string> lines = {"title: {}\n", "status: {}\n", "extra: {}\n", "tags:\n    - {}\n",
                                          "# {}\n", "title: x\n{}: y\n"};
  const std::vector<std::string> after = {"updated_at: \"2025-01-01T10:00:00Z\"\n", "  more\n"};
  int vouched = 0;
  for (char32_t special : specials) {
    std::string ch;
    text::AppendRune(ch, special);
    for (const auto& shape : shapes) {
      const std::string value = fmt::format(fmt::runtime(shape), ch);
      for (const auto& line : lines) {
        for (const auto& next : after) {
          const std::string content =
              std::string("---\nid: ") + kT1 + "\n" + fmt::format(fmt::runtime(line), value) + next + "---\n\nbody\n";
          SCOPED_TRACE(testing::PrintToString(content));
          auto keys = qvsync::FileKeysOf(content);
          ASSERT_TRUE(keys);
          auto read = qvsync::ReadSyncFileContent("Standup.md", content);
          ASSERT_EQ(keys->Broken, !read.has_value());
          if (!read) continue;
          ++vouched;
          EXPECT_EQ(keys->ID, read->ID);
          EXPECT_EQ(keys->TaskID, read->TaskID);
          EXPECT_EQ(keys->Title, fullTitle(content));
        }
      }
    }
  }
  // Many of them are files the scan reads.
  EXPECT_GT(vouched, 1000);
}

}  // namespace
