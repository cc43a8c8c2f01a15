#include "fileio/read_file.h"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "support/temp_home.h"

namespace read_file_test {

using testing_support::TempHome;

// The whole file up to the bound and not a byte past it, whatever size the
// file was stated with.
TEST(ReadRegularFile, ReadsTheWholeFileUpToItsBound) {
  TempHome dir;
  const std::string text(20000, 'x');
  dir.write("empty", "");
  dir.write("full", text + "end");
  const std::string empty = (dir.path() / "empty").string(), full = (dir.path() / "full").string();

  EXPECT_EQ(fileio::ReadRegularFile(empty, 0).value(), "");
  EXPECT_EQ(fileio::ReadRegularFile(full, text.size() + 3).value(), text + "end");
  auto over = fileio::ReadRegularFile(full, text.size() + 2);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().reason, fmt::format("larger than {} bytes", text.size() + 2));

  // Stated as empty, yet it holds text: what it holds is read, still bounded.
  auto status = fileio::ReadRegularFile("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status) << status.error().reason;
  EXPECT_TRUE(status->starts_with("Name:")) << *status;
  EXPECT_TRUE(status->ends_with("\n")) << *status;
  auto cut = fileio::ReadRegularFile("/proc/self/status", 16);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().reason, "larger than 16 bytes");
}

}  // namespace read_file_test
