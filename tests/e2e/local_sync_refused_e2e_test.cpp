// qv local-sync with a synced file that is no longer a file qv can read: a
// symbolic link, a file it may not read, a directory or a pipe under the
// name of a task's file or a note's. It is refused as a file whose text
// cannot be read is: said on every pass and counted, nothing of it is sent,
// its task's files are left alone (no second file for the task), and once a
// readable file stands there again it is that task's file, with the user's
// edit in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/files.h"
#include "e2e/service_run.h"
#include "e2e/sync_service.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace local_sync_refused_e2e_test {

namespace fs = std::filesystem;
using testing_support::RunResult;

using e2e::readFile;
using e2e::writeFile;

const std::string kNote = e2e::SyncService::noteID(99);

// What stands under the file's name instead of the user's file.
enum class Kind { Link, Unreadable, Directory, Fifo };
// Which of Alpha's files it is.
enum class Which { TaskFile, NoteFile };

struct Row {
  Kind kind;
  Which which;
};

std::string rowName(const testing::TestParamInfo<Row>& info) {
  const char* kinds[] = {"ASymbolicLink", "AnUnreadableFile", "ADirectory", "AFifo"};
  return std::string(kinds[static_cast<int>(info.param.kind)]) +
         (info.param.which == Which::TaskFile ? "AsTheTaskFile" : "AsTheNoteFile");
}

class LocalSyncRefusedKinds : public e2e::ServiceRun, public testing::WithParamInterface<Row> {
 protected:
  void SetUp() override { fs::create_directories(folder()); }
  fs::path folder() const { return home.path() / "notes"; }
  // The user's file, kept beside the folder while something else stands
  // under its name.
  fs::path aside() const { return home.path() / "kept-aside.md"; }

  // A pass. As root, qv runs without the capabilities that let root read
  // any file, so that a file without read permission is one it cannot read,
  // as it is for any other user.
  RunResult sync(const std::vector<std::string>& flags = {}) {
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
    options.home = &home;
    std::vector<std::string> args = {"local-sync"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back(folder().string());
    if (::geteuid() == 0) {
      args.insert(args.begin(), {"--bounding-set=-dac_override,-dac_read_search", "--", QV_BINARY});
      options.binary = "/usr/bin/setpriv";
    }
    return testing_support::runQv(args, options);
  }

  // Every entry of the folder but the sync's own hidden files and the
  // guide, with what it is and, for a file, its bytes.
  std::map<std::string, std::string> entries() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder())) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(".") || name == "QVSYNC.md") continue;
      const auto status = fs::symlink_status(e.path());
      if (fs::is_symlink(status)) {
        out[name] = "link to " + fs::read_symlink(e.path()).string();
      } else if (fs::is_directory(status)) {
        out[name] = "directory";
      } else if (fs::is_fifo(status)) {
        out[name] = "fifo";
      } else if ((status.permissions() & fs::perms::owner_read) == fs::perms::none) {
        out[name] = "unreadable file";
      } else {
        out[name] = readFile(e.path());
      }
    }
    return out;
  }

  // Puts something of `kind` under the name of `file`, which holds the
  // user's edit: that file is kept aside (or, unreadable, stays in place).
  void replace(const fs::path& file, Kind kind) {
    if (kind == Kind::Unreadable) {
      fs::permissions(file, fs::perms::none);
      return;
    }
    fs::rename(file, aside());
    switch (kind) {
      case Kind::Link: fs::create_symlink(aside(), file); break;
      case Kind::Directory: fs::create_directory(file); break;
      case Kind::Fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); break;
      case Kind::Unreadable: break;
    }
  }

  // The user's file back in place, as a readable regular file.
  void restore(const fs::path& file, Kind kind) {
    if (kind == Kind::Unreadable) {
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
      return;
    }
    fs::remove(file);
    fs::rename(aside(), file);
  }

  testing_support::TempHome home;
  e2e::SyncService tasks{service};
};

std::string why(Kind kind) {
  switch (kind) {
    case Kind::Link: return "it is a symbolic link";
    case Kind::Unreadable: return "it cannot be read (permission denied)";
    case Kind::Directory: return "it is a directory";
    case Kind::Fifo: return "it is not a regular file";
  }
  return "";
}

// Alpha and its note pulled; the user adds a line to one of its files, and
// that file then turns into something qv cannot read. Three passes, two
// with nobody else acting and one after a colleague's edit of Alpha's
// description: each says why the file is skipped, counts it and fails;
// nothing is sent and no file of the folder changes, so Alpha gets no
// second file. Put back, the file meets the colleague's edit as a
// conflict naming it, --keep-local sends the user's line, and the pass after
// has nothing to do.
TEST_P(LocalSyncRefusedKinds, IsRefusedOnEveryPassAndKeepsItsTasksPlaceUntilItReadsAgain) {
  const Row row = GetParam();
  const std::string id = tasks.add("Alpha", "v0",
                                   nlohmann::json::array({{{"id", kNote},
                                                           {"content", "Findings"},
                                                           {"created_at", "2025-01-01T09:30:00Z"},
                                                           {"updated_at", "2025-01-01T09:30:00Z"}}}));
  RunResult first = sync();
  ASSERT_EQ(first.exitCode, 0) << testing::PrintToString(first);
  const std::string name = row.which == Which::TaskFile ? "Alpha.md" : "Alpha-Findings.md";
  const fs::path file = folder() / name;
  ASSERT_TRUE(fs::exists(file));
  const std::string edited = readFile(file) + "\nmine\n";
  writeFile(file, edited);
  replace(file, row.kind);
  const nlohmann::json before = tasks.task(id);
  const auto left = entries();

  const std::string skipped = "Warning: skipping " + name + ": " + why(row.kind) + "\n";
  const std::string failed = "Error: 1 file was refused\n";
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    RunResult alone = sync();
    EXPECT_EQ(alone.exitCode, 1) << testing::PrintToString(alone);
    EXPECT_EQ(alone.out, "\nSync incomplete: 1 file refused\n");
    EXPECT_EQ(alone.err, skipped + failed);
    EXPECT_EQ(entries(), left);
  }

  tasks.set(id, "description", "v0\ntheirs");
  const nlohmann::json theirs = tasks.task(id);
  RunResult waiting = sync();
  EXPECT_EQ(waiting.exitCode, 1) << testing::PrintToString(waiting);
  EXPECT_EQ(waiting.out, "\nSync incomplete: 1 file refused\n");
  EXPECT_EQ(waiting.err, skipped + "Warning: Alpha changed on the service; the change waits until " + name +
                             " can be read again\n" + failed);
  EXPECT_EQ(entries(), left);
  EXPECT_EQ(tasks.task(id), theirs);
  for (const auto& r : service.requests()) {
    EXPECT_FALSE(r.method == "POST" && r.path.starts_with("/api/v1/todolist/" + id)) << r.path;
  }
  EXPECT_EQ(before["notes"], theirs["notes"]);

  restore(file, row.kind);
  ASSERT_EQ(readFile(file), edited);
  RunResult met = sync();
  e2e::expectFailure(met, "1 conflicts detected. Use --keep-local or --keep-remote to resolve.",
                     "\n\n1 conflicts detected:\n  " + name + "\n  Use --keep-local or --keep-remote to auto-resolve.\n");
  EXPECT_EQ(readFile(file), edited);

  RunResult kept = sync({"--keep-local"});
  EXPECT_EQ(kept.exitCode, 0) << testing::PrintToString(kept);
  EXPECT_EQ(kept.out, row.which == Which::TaskFile ? "\nSync complete: 1 pushed\n"
                                                   : "\nSync complete: 1 pushed, 1 pulled\n");
  const nlohmann::json now = tasks.task(id);
  if (row.which == Which::TaskFile) {
    EXPECT_EQ(now["description"], "v0\nmine");
  } else {
    EXPECT_EQ(now["notes"][0]["content"], "Findings\nmine");
    EXPECT_EQ(now["description"], "v0\ntheirs");
    EXPECT_NE(readFile(folder() / "Alpha.md").find("\ntheirs"), std::string::npos);
  }
  std::vector<std::string> names;
  for (const auto& [entry, content] : entries()) names.push_back(entry);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha-Findings.md", "Alpha.md"}));

  RunResult idle = sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(idle.err, "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, LocalSyncRefusedKinds,
                         testing::Values(Row{Kind::Link, Which::TaskFile}, Row{Kind::Link, Which::NoteFile},
                                         Row{Kind::Unreadable, Which::TaskFile},
                                         Row{Kind::Unreadable, Which::NoteFile},
                                         Row{Kind::Directory, Which::TaskFile},
                                         Row{Kind::Directory, Which::NoteFile}, Row{Kind::Fifo, Which::TaskFile},
                                         Row{Kind::Fifo, Which::NoteFile}),
                         rowName);

}  // namespace local_sync_refused_e2e_test
