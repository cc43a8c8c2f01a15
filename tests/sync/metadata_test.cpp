/*
 * Tests the sync metadata file .qv-sync-meta.json in a temporary folder and the watermark derived
 * from it. It also tests the version marker of the QVSYNC.md guide and Finalize, which writes both
 * the guide and the metadata.
 */
#include "sync/metadata.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_home.h"

namespace metadata_test {

using testing_support::TempHome;

// Unset times are written as null, the file ends at its closing brace, and its mode is 0644.
// Reading it back gives the same metadata.
TEST(SyncMetadata, WritesFourKeysInOrderWithoutTrailingNewline) {
  TempHome dir;
  qvsync::SyncMetadata m;
  m.LastSyncTime = "2025-06-01T09:30:00Z";
  ASSERT_TRUE(qvsync::WriteSyncMetadata(dir.path().string(), m));
  EXPECT_EQ(*dir.read(".qv-sync-meta.json"),
            "{\n"
            "  \"version\": 1,\n"
            "  \"lastSyncTime\": \"2025-06-01T09:30:00Z\",\n"
            "  \"lastScanTime\": null,\n"
            "  \"lastCheckpointTime\": null\n"
            "}");
  struct stat st {};
  ASSERT_EQ(::stat((dir.path() / ".qv-sync-meta.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  auto read = qvsync::ReadSyncMetadata(dir.path().string());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, m);
}

// A missing file reads as default metadata, while "{}" reads as version 0 with no sync time.
TEST(SyncMetadata, MissingFileIsANewFolderAndEmptyObjectIsVersionZero) {
  TempHome dir;
  auto fresh = qvsync::ReadSyncMetadata(dir.path().string());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, qvsync::SyncMetadata{});
  dir.write(".qv-sync-meta.json", "{}");
  auto empty = qvsync::ReadSyncMetadata(dir.path().string());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Version, 0);
  EXPECT_FALSE(empty->LastSyncTime);
}

// Bad JSON, an array, a number where a time belongs, or text where the version belongs each give
// an error naming the file. The file itself is left unchanged.
TEST(SyncMetadata, UnreadableContentStopsInsteadOfResetting) {
  for (std::string content : {"{not json", "[]", R"({"lastSyncTime": 5})", R"({"version": "1"})"}) {
    TempHome dir;
    dir.write(".qv-sync-meta.json", content);
    auto read = qvsync::ReadSyncMetadata(dir.path().string());
    ASSERT_FALSE(read) << content;
    EXPECT_NE(read.error().message.find(".qv-sync-meta.json is not sync metadata"), std::string::npos)
        << read.error().message;
    EXPECT_EQ(*dir.read(".qv-sync-meta.json"), content);
  }
}

// The watermark is the later of the sync time and the scan time less 5 s, in milliseconds. A scan
// at 10:00:03 gives 09:59:58, so ten o'clock wins; a scan at 10:00:10 gives 10:00:05, ten o'clock
// plus 5000. No time, or an unparsable one, gives 0, and milliseconds are kept.
TEST(CalculateFileWatermark, TakesTheLaterOfSyncTimeAndScanTimeLessFiveSeconds) {
  const qvsync::Millis tenOClock = *qvsync::ParseMillis("2025-01-01T10:00:00Z");
  struct Case {
    std::optional<std::string> sync, scan;
    qvsync::Millis want;
  } cases[] = {
      {std::nullopt, std::nullopt, 0},
      {"2025-01-01T10:00:00Z", "2025-01-01T10:00:03Z", tenOClock},
      {"2025-01-01T10:00:00Z", "2025-01-01T10:00:10Z", tenOClock + 5000},
      {"not a time", std::nullopt, 0},
      {"2025-01-01T10:00:00.250Z", std::nullopt, tenOClock + 250},
  };
  for (const auto& c : cases) {
    qvsync::SyncMetadata m;
    m.LastSyncTime = c.sync;
    m.LastScanTime = c.scan;
    EXPECT_EQ(qvsync::CalculateFileWatermark(m), c.want) << c.sync.value_or("-");
  }
}

TEST(Guide, StartsWithItsVersionMarker) {
  std::string guide = qvsync::generateQvsyncContentClean();
  EXPECT_TRUE(guide.starts_with("<!-- qvsync-version: 6 -->\n# Quorvane Local Sync Folder\n\n"));
  EXPECT_EQ(qvsync::ParseQvsyncVersion(guide), 6);
  // The parser finds the marker anywhere in the text, with or without spaces. Text without a
  // marker is version 0.
  EXPECT_EQ(qvsync::ParseQvsyncVersion("text\n<!--qvsync-version:12-->"), 12);
  EXPECT_EQ(qvsync::ParseQvsyncVersion("no marker"), 0);
}

// The guide is rewritten when it is missing, older than the current version, or has no marker; a
// newer guide is kept. Finalize also updates m in place, setting its sync time and clearing its
// checkpoint, and writes metadata that reads back equal to it.
TEST(Finalize, RewritesOlderGuidesAndKeepsNewerOnes) {
  struct Case {
    std::optional<std::string> guide;
    bool rewritten;
  } cases[] = {{std::nullopt, true}, {"<!-- qvsync-version: 4 -->\nold", true},
               {"<!-- qvsync-version: 7 -->\nmine", false}, {"hand-written, no marker", true}};
  for (const auto& c : cases) {
    TempHome dir;
    if (c.guide) dir.write("QVSYNC.md", *c.guide);
    qvsync::SyncMetadata m;
    m.LastScanTime = "2025-01-01T10:00:00Z";
    m.LastCheckpointTime = "2025-01-01T09:00:00Z";
    ASSERT_TRUE(qvsync::Finalize(dir.path().string(), m, std::string("2025-01-01T10:00:00Z")));
    EXPECT_EQ(*dir.read("QVSYNC.md") == qvsync::generateQvsyncContentClean(), c.rewritten) << c.guide.value_or("-");
    EXPECT_EQ(m.LastSyncTime, "2025-01-01T10:00:00Z");
    EXPECT_FALSE(m.LastCheckpointTime);
    EXPECT_EQ(*qvsync::ReadSyncMetadata(dir.path().string()), m);
  }
}

}  // namespace
