// Whole-file reads in the synced folder: what is not a regular file of a
// readable size is refused, never waited on or read into memory.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/temp_home.h"
#include "sync/fs.h"

namespace qvsync {
namespace fs_test {

template <typename T>
util::Status statusOf(const util::Result<T>& result) {
  if (!result) return std::unexpected(result.error());
  return {};
}

TEST(WholeFileRead, RefusesAFIFOAndAFileLargerThanAnyDocument) {
  testing_support::TempHome dir;
  const std::string fifo = (dir.path() / "pipe.md").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Sparse: its size is past the bound without taking the disk space.
  dir.write("huge.md", "---\n");
  const std::string huge = (dir.path() / "huge.md").string();
  ASSERT_EQ(::truncate(huge.c_str(), off_t{257} << 20), 0);

  const struct {
    const char* name;
    std::function<util::Status(const std::string&)> read;
  } readers[] = {
      {"ReadFile", [](const std::string& p) { return statusOf(ReadFile(p)); }},
      {"ReadFileWithStat", [](const std::string& p) { return statusOf(ReadFileWithStat(p)); }},
      {"ReadFileIfExists", [](const std::string& p) { return statusOf(ReadFileIfExists(p)); }},
  };
  for (const auto& reader : readers) {
    auto fromFifo = reader.read(fifo);
    ASSERT_FALSE(fromFifo.has_value()) << reader.name;
    EXPECT_EQ(fromFifo.error().message, "read " + fifo + ": not a regular file") << reader.name;
    auto fromHuge = reader.read(huge);
    ASSERT_FALSE(fromHuge.has_value()) << reader.name;
    EXPECT_EQ(fromHuge.error().message, "read " + huge + ": larger than 268435456 bytes") << reader.name;
  }
}

// A file is removed only while it is the version the caller last saw: one
// saved since (another version under the name) stays, byte for byte, and no
// hidden file is left beside it either way.
TEST(RemoveIfUnchanged, RemovesTheVersionSeenAndKeepsOneSavedSince) {
  testing_support::TempHome dir;
  dir.write("seen.md", "as seen\n");
  dir.write("saved.md", "as seen\n");
  const std::string seen = (dir.path() / "seen.md").string();
  const std::string saved = (dir.path() / "saved.md").string();
  auto seenStat = StatFile(seen);
  auto savedStat = StatFile(saved);
  ASSERT_TRUE(seenStat && savedStat);
  dir.write("saved.md", "saved since, longer\n");

  auto removed = RemoveIfUnchanged(seen, *seenStat);
  ASSERT_TRUE(removed.has_value()) << removed.error().message;
  EXPECT_TRUE(*removed);
  EXPECT_FALSE(std::filesystem::exists(seen));

  auto kept = RemoveIfUnchanged(saved, *savedStat);
  ASSERT_TRUE(kept.has_value()) << kept.error().message;
  EXPECT_FALSE(*kept);
  auto content = ReadFile(saved);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(*content, "saved since, longer\n");

  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace qvsync
