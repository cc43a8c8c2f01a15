// The pass's conflict policy as pure data: which resolution each strategy
// gives a conflicting task.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.h"
#include "sync/fs.h"
#include "sync/pipeline.h"

namespace qvsync {
namespace pipeline_test {

TEST(ResolutionFor, EachStrategyGivesItsResolutionAndStopGivesNone) {
  struct Case {
    ConflictStrategy strategy;
    std::optional<ConflictResolution> want;
  };
  const Case cases[] = {
      {ConflictStrategy::Stop, std::nullopt},
      {ConflictStrategy::KeepLocal, ConflictResolution::KeepLocal},
      {ConflictStrategy::KeepRemote, ConflictResolution::KeepRemote},
      {ConflictStrategy::SkipBoth, ConflictResolution::SkipBoth},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolutionFor(c.strategy), c.want) << static_cast<int>(c.strategy);
}

TEST(PipelineContext, ATaskOutsideEveryConflictHasNoResolution) {
  PipelineContext ctx;
  ctx.Resolutions["t1"] = ConflictResolution::SkipBoth;
  EXPECT_EQ(ctx.resolutionOf("t1"), ConflictResolution::SkipBoth);
  EXPECT_EQ(ctx.resolutionOf("t2"), std::nullopt);
}

// The file of a note deleted on the service, kept remote, goes only while it
// is the version the pass listed. One the pass never listed is no edit of
// that note: gone already, nothing is said; there now (put there during the
// pass), it stays, said as what it is, never as a change of a file the pass
// read.
TEST(RemoveNoteFile, RemovesOnlyTheVersionListedAndSaysNothingOfAFileGoneAlready) {
  enum class File { ListedUnchanged, ListedSavedSince, UnlistedGone, UnlistedThere };
  struct Case {
    const char* name;
    File file;
    bool stays;
    std::string said;
  };
  const Case cases[] = {
      {"listed and unchanged", File::ListedUnchanged, false,
       "Warning: n.md: its note was deleted on the service; keeping the version on the service, the file is removed"},
      {"listed and saved since", File::ListedSavedSince, true,
       "Warning: n.md changed during the sync; the local edit was kept"},
      {"never listed, gone", File::UnlistedGone, false, ""},
      {"never listed, there", File::UnlistedThere, true,
       "Warning: n.md: its note was deleted on the service; the file appeared during the sync and is left as it is"},
  };
  for (const auto& c : cases) {
    testing_support::TempHome dir;
    const std::string path = (dir.path() / "n.md").string();
    PipelineContext ctx;
    ctx.Dir = dir.path().string();
    std::vector<std::string> said;
    Reporter report;
    report.warn = [&](const std::string& line) { said.push_back(line); };
    ctx.Report = &report;
    ctx.NoteFiles["t1/n1"] = "n.md";
    ctx.State.Files["n.md"] = FileRecord{};
    if (c.file != File::UnlistedGone) dir.write("n.md", "as listed\n");
    if (c.file == File::ListedUnchanged || c.file == File::ListedSavedSince) ctx.Seen["n.md"] = *StatFile(path);
    if (c.file == File::ListedSavedSince) {
      std::filesystem::remove(path);
      dir.write("n.md", "saved since, longer\n");
    }
    RemoveNoteFile(ctx, "t1", ParsedNote{"n1", "as listed", "n.md", 0});
    EXPECT_EQ(std::filesystem::exists(path), c.stays) << c.name;
    EXPECT_EQ(said, c.said.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.said}) << c.name;
    EXPECT_EQ(ctx.NoteFiles.contains("t1/n1"), c.stays) << c.name;
  }
}

}  // namespace
}  // namespace qvsync
