/*
 * Each test calls fileio::WriteFileAtomic and checks what it leaves on disk: the content byte for
 * byte, the permission bits, and whether any other entry remains in the folder. The error messages
 * show that the data is first written to a temporary file beside the target, named with a leading
 * dot, the target's name and ".tmp-", and is then renamed onto the target. A failure is reported
 * through the returned value's error().message, which starts with the step that failed ("open" or
 * "rename") and that step's path.
 */
#include "fileio/atomic_write.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/temp_home.h"

namespace atomic_write_test {

namespace fs = std::filesystem;
using testing_support::TempHome;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Counts every entry in the folder, so a temporary file left behind by a write shows up as one
// entry too many.
int entries(const fs::path& dir) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(WriteFileAtomic, CreatesOrReplacesTheFileWithTheGivenMode) {
  TempHome home;
  auto path = home.path() / "token";
  ASSERT_TRUE(fileio::WriteFileAtomic(path.string(), "first"));
  // Seven bytes with a NUL in the middle: comparing the whole string shows the content is written
  // by length, not cut at the NUL as a C string would be.
  ASSERT_TRUE(fileio::WriteFileAtomic(path.string(), std::string("se\0cond", 7)));
  EXPECT_EQ(readAll(path), std::string("se\0cond", 7));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // No mode was passed, so 0600 is the default; only the permission bits are compared, with the
  // file-type bits masked off.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(fileio::WriteFileAtomic((home.path() / "pid").string(), "42\n", 0644));
  ASSERT_EQ(::stat((home.path() / "pid").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(entries(home.path()), 2);  // no temporary file left behind
}

TEST(WriteFileAtomic, AFailureLeavesTheTargetAsItWasAndNoTemporaryFile) {
  TempHome home;
  // The target is a non-empty folder: the rename fails after the write.
  fs::create_directories(home.path() / "busy" / "inside");
  auto result = fileio::WriteFileAtomic((home.path() / "busy").string(), "data");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("rename " + (home.path() / ".busy.tmp-").string()))
      << result.error().message;
  EXPECT_TRUE(fs::is_directory(home.path() / "busy" / "inside"));
  // Only "busy" remains, so the temporary file written before the failed rename was removed.
  EXPECT_EQ(entries(home.path()), 1);

  // The parent folder does not exist, so the write fails at the open step, before any rename, and
  // the system error text ends the message.
  auto missing = fileio::WriteFileAtomic((home.path() / "no" / "such").string(), "data");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("open " + (home.path() / "no" / ".such.tmp-").string()))
      << missing.error().message;
  EXPECT_TRUE(missing.error().message.ends_with(": no such file or directory")) << missing.error().message;
}

}  // namespace
