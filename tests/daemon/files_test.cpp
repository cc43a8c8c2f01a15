// The daemon's files: the PID file, pending hand-off files, and
// reconciliation of the service's sessions.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "daemon/pending.h"
#include "daemon/pidfile.h"
#include "daemon_fixture.h"
#include "support/env_guard.h"
#include "support/processes.h"

namespace qvdaemon {
namespace files_test {

using namespace std::chrono_literals;

class PIDFile : public daemon_test::DaemonTest {};

// A home of its own and nothing else: no thread besides the test's, so a
// forked child may do what the daemon does.
class PIDFileLock : public ::testing::Test {
 protected:
  // env_ is built from home_, which works only because home_ is declared first; members are
  // constructed in declaration order.
  PIDFileLock() : env_(home_) {}

  // A child process that takes the PID file as a daemon does and then
  // follows orders: "s" marks it stopping (and is answered), "e" ends it as
  // a daemon ends.
  pid_t holdElsewhere() {
    // Closing any earlier pipes first lets one test call this more than once without leaking
    // descriptors.
    closePipes();
    EXPECT_EQ(::pipe(orders_), 0);
    EXPECT_EQ(::pipe(answers_), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child takes the file with the same call a daemon makes; the parent learns the outcome
      // only through the answers pipe.
      auto held = qvdaemon::PIDFile::Acquire();
      char said = held ? 'h' : 'f';
      for (;;) {
        // Each pass writes one byte: 'h' or 'f' on the first, then the echoed 's' once the mark is
        // set, which is what lets order('s') wait until the child is marked stopping.
        [[maybe_unused]] ssize_t n = ::write(answers_[1], &said, 1);
        // A failed acquire, or a read that does not return one byte (the orders pipe closed), ends
        // the child at once.
        if (!held || ::read(orders_[0], &said, 1) != 1) ::_exit(0);
        if (said != 's') {
          // Resetting before _exit matters: _exit runs no destructors, so only this explicit
          // release lets the holder remove its file as an ending daemon does.
          held->reset();
          ::_exit(0);
        }
        (*held)->MarkStopping();
      }
    }
    // Blocks until the child holds the file, so the checks that follow see it held; answer() gives
    // 0 if the child closed without writing.
    EXPECT_EQ(answer(), 'h');
    return pid;
  }
  void order(char what) {
    ASSERT_EQ(::write(orders_[1], &what, 1), 1);
    // Only 's' is echoed back, so only it is waited for; after 'e' the caller waits on the process
    // itself.
    if (what == 's') {
      EXPECT_EQ(answer(), what);
    }
  }
  char answer() {
    char said = 0;
    // 0 stands for no answer: the pipe closed or the read failed.
    return ::read(answers_[0], &said, 1) == 1 ? said : 0;
  }
  ~PIDFileLock() override { closePipes(); }
  void closePipes() {
    // Both ends of both pipes are set to -1 after closing, so a later call or the destructor never
    // closes a descriptor twice.
    for (int* fd : {&orders_[0], &orders_[1], &answers_[0], &answers_[1]}) {
      if (*fd >= 0) ::close(*fd);
      *fd = -1;
    }
  }

  testing_support::TempHome home_;
  testing_support::HomeEnv env_;
  int orders_[2] = {-1, -1};
  int answers_[2] = {-1, -1};
};

// With no file at all there is no daemon.
TEST_F(PIDFileLock, OnlyTheProcessHoldingTheFileIsTheDaemon) {
  EXPECT_FALSE(FindDaemon().has_value());
  // A file no one holds, naming a live process: stale.
  home_.write(".config/qv/daemon.pid", std::to_string(::getpid()));
  EXPECT_FALSE(FindDaemon().has_value());

  const pid_t daemon = holdElsewhere();
  EXPECT_EQ(home_.read(".config/qv/daemon.pid"), std::to_string(daemon));
  // The file is readable by its owner only, and its folder is private to the owner too.
  EXPECT_EQ(daemon_test::modeOf(home_.configDir() / "daemon.pid"), 0600);
  EXPECT_EQ(daemon_test::modeOf(home_.configDir()), 0700);
  auto found = FindDaemon();
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->pid, daemon);
  EXPECT_FALSE(found->stopping);
  // While the child holds the file, a second acquire in this process fails and names the holder's
  // PID.
  auto second = qvdaemon::PIDFile::Acquire();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().error.message, "another daemon is running (pid=" + std::to_string(daemon) + ")");

  order('s');
  // value_or with an empty DaemonProcess makes a missing daemon read as not stopping instead of
  // throwing.
  EXPECT_TRUE(FindDaemon().value_or(DaemonProcess{}).stopping);

  // Killed, it leaves its file behind, held by no one: stale again, and the
  // next daemon takes it over and removes it when it ends.
  ::kill(daemon, SIGKILL);
  ::waitpid(daemon, nullptr, 0);
  // The file still names the killed child, yet FindDaemon refuses it because no process holds the
  // lock.
  EXPECT_EQ(ReadPIDFile().value_or(0), daemon);
  EXPECT_FALSE(FindDaemon().has_value());
  {
    // Taking over rewrites the file with this process's PID; leaving the block destroys the
    // holder, which removes the file.
    auto next = qvdaemon::PIDFile::Acquire();
    ASSERT_TRUE(next.has_value()) << next.error().error.message;
    EXPECT_EQ(home_.read(".config/qv/daemon.pid"), std::to_string(::getpid()));
  }
  EXPECT_FALSE(home_.exists(".config/qv/daemon.pid"));
}

TEST_F(PIDFileLock, AHolderIsTheDaemonOnlyWhenItIsNamedRecordedAndRunsThisProgram) {
  const std::string path = (home_.configDir() / "daemon.pid").string();
  // Made by hand because no Acquire has run in this test to create the folder.
  std::filesystem::create_directories(home_.configDir());
  using testing_support::endChild;
  using testing_support::holdFirstByte;

  // This program, its own ID recorded: the daemon.
  pid_t holder = holdFirstByte(path);
  // A non-positive return means the helper could not start its child.
  ASSERT_GT(holder, 0);
  EXPECT_EQ(FindDaemon().value_or(DaemonProcess{}).pid, holder);
  endChild(holder);
  // This program, the file naming another live process of it (this one).
  holder = holdFirstByte(path, ::getpid());
  ASSERT_GT(holder, 0);
  // The lock is held, but the recorded PID is not the holder's, so no daemon is reported.
  EXPECT_FALSE(FindDaemon().has_value());
  endChild(holder);
  // Another program, its own ID recorded.
  holder = holdFirstByte(path, 0, "/bin/sleep");
  ASSERT_GT(holder, 0);
  // The file does record the holder, so only the check of the holder's program can be what refuses
  // it.
  EXPECT_EQ(ReadPIDFile().value_or(0), holder);
  EXPECT_FALSE(FindDaemon().has_value());
  endChild(holder);
  // A lock held on an open file rather than by a process: its holder has no
  // name (the system gives -1), whatever the file records.
  home_.write(".config/qv/daemon.pid", std::to_string(::getpid()));
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A write lock on byte 0 for one byte, taken as an open-file-description lock; F_GETLK reports
  // such a lock's owner as -1, which no recorded PID can match.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  EXPECT_FALSE(FindDaemon().has_value());
  ::close(fd);
}

TEST_F(PIDFileLock, ADaemonThatEndsRemovesItsFileAndOneThatStopsIsWaitedFor) {
  pid_t daemon = holdElsewhere();
  // 'e' gets no answer, so waitpid is what makes sure the child has ended before the file is
  // checked.
  order('e');
  ::waitpid(daemon, nullptr, 0);
  EXPECT_FALSE(home_.exists(".config/qv/daemon.pid"));

  daemon = holdElsewhere();
  order('s');
  // Told to end as this process asks for the file: whether it is still
  // stopping or gone by then, the file is this process's after.
  order('e');
  // Acquire is called before the child is reaped, so it must succeed whether the child is still
  // stopping or already gone.
  auto next = qvdaemon::PIDFile::Acquire();
  ::waitpid(daemon, nullptr, 0);
  ASSERT_TRUE(next.has_value()) << next.error().error.message;
  EXPECT_EQ(ReadPIDFile().value_or(0), ::getpid());
}

TEST_F(PIDFile, OnlyANumberAboveOneIsTaken) {
  // Leading spaces, trailing text and a plus sign are all tolerated; only the leading number
  // counts.
  const std::pair<const char*, int> good[] = {{"123\n", 123}, {"  42 trailing", 42}, {"+7", 7}};
  for (const auto& [text, pid] : good) {
    home().write(".config/qv/daemon.pid", text);
    EXPECT_EQ(ReadPIDFile().value_or(0), pid) << text;
  }
  // Nothing, text, 0, 1, negatives and a number too large to be a PID are all refused.
  for (const char* bad : {"", "abc", "0", "1", "-1", "-42", "99999999999999"}) {
    home().write(".config/qv/daemon.pid", bad);
    EXPECT_FALSE(ReadPIDFile().has_value()) << bad;
  }
  // With the file gone ReadPIDFile has nothing to give.
  std::filesystem::remove(home().configDir() / "daemon.pid");
  EXPECT_FALSE(ReadPIDFile().has_value());
}

TEST_F(PIDFile, OneFarLargerThanANumberOrNotAFileIsRefused) {
  // A valid PID followed by 8192 spaces is refused; the size alone rules it out.
  home().write(".config/qv/daemon.pid", "42" + std::string(8192, ' '));
  EXPECT_FALSE(ReadPIDFile().has_value());
  std::filesystem::remove(home().configDir() / "daemon.pid");
  // Opened as a FIFO the read would wait for a writer forever.
  ASSERT_EQ(::mkfifo((home().configDir() / "daemon.pid").c_str(), 0600), 0);
  auto fromFifo = ReadPIDFile();
  ASSERT_FALSE(fromFifo.has_value());
  // The FIFO is refused with an error naming the path instead of blocking the read.
  EXPECT_EQ(fromFifo.error().message, "open " + (home().configDir() / "daemon.pid").string() + ": cannot read the file");
}

TEST(PIDFileFolder, IsTheConfigurationsFolderEvenWithHOMEUnset) {
  // Cuts a path at its last slash, leaving its folder.
  auto folderOf = [](const std::string& path) { return path.substr(0, path.rfind('/')); };
  testing_support::EnvGuard env;
  env.unset("HOME");
  // The configuration path still resolves without HOME, and the PID file must sit in the same
  // folder as it.
  auto config = config::ConfigPath();
  ASSERT_TRUE(config.has_value()) << config.error().message;
  EXPECT_EQ(folderOf(pidFilePath()), folderOf(*config));
  EXPECT_TRUE(pidFilePath().ends_with("/.config/qv/daemon.pid")) << pidFilePath();
}

class Pending : public daemon_test::DaemonTest {
 protected:
  // The folder Pending writes its hand-off files to, under the test's home.
  std::filesystem::path dir() const { return home().path() / ".quorvane" / "pending"; }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    // filename() gives the bare name; sorting keeps the result independent of the directory's
    // listing order.
    for (const auto& entry : std::filesystem::directory_iterator(dir())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  void age(const std::string& name, std::chrono::seconds by) {
    // Backdates the file's modification time by `by`, so age checks see it as that much older
    // without any waiting.
    auto when = std::filesystem::file_time_type::clock::now() - by;
    std::filesystem::last_write_time(dir() / name, when);
  }
};

TEST_F(Pending, WritesOnePrivateFilePerSessionUnderARandomName) {
  auto manager = PendingManager::New();
  ASSERT_TRUE(manager.has_value());
  // Creating the manager already makes the pending folder, private to its owner.
  EXPECT_EQ(daemon_test::modeOf(dir()), 0700);
  ASSERT_TRUE(manager->Write("task-1", "sess-1", "/work", "ctx", "tok").has_value());
  // Empty cwd, context and token for the second session show which fields are dropped when empty.
  ASSERT_TRUE(manager->Write("task-2", "sess-2", "", "", "").has_value());

  auto names = files();
  ASSERT_EQ(names.size(), 2u);
  std::vector<nlohmann::ordered_json> entries;
  for (const auto& name : names) {
    // 37 characters are 32 lowercase hex digits and the 5 of ".json"; the next check puts the
    // first non-hex character exactly at index 32.
    EXPECT_EQ(name.size(), 37u) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 32u) << name;
    EXPECT_TRUE(name.ends_with(".json")) << name;
    EXPECT_EQ(daemon_test::modeOf(dir() / name), 0600);
    std::string text = *home().read(".quorvane/pending/" + name);
    EXPECT_NE(text.back(), '\n');
    // ordered_json keeps keys in the order the file has them, which the key-order check below
    // relies on.
    entries.push_back(nlohmann::ordered_json::parse(text));
  }
  // File names are random, so entries are put back in taskId order: entries[0] is task-1 and
  // entries[1] is task-2.
  std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a["taskId"] < b["taskId"]; });
  std::vector<std::string> keys;
  for (const auto& [key, value] : entries[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"taskId", "sessionId", "cwd", "cliContext", "authToken", "createdAt"}));
  EXPECT_EQ(entries[0]["authToken"], "tok");
  // An empty token is left out of the file altogether rather than written as an empty string.
  EXPECT_FALSE(entries[1].contains("authToken"));
  std::string created = entries[0]["createdAt"];
  EXPECT_EQ(created.size(), 20u);
  EXPECT_EQ(created.back(), 'Z');
}

TEST_F(Pending, CleanupDeletesOnlyJSONFilesOlderThanFiveMinutes) {
  auto manager = PendingManager::New();
  ASSERT_TRUE(manager.has_value());
  // Besides an old and a fresh .json file, an upper-case extension, a longer suffix and a folder
  // named like a JSON file test what Cleanup must leave alone.
  for (const char* name : {"fresh.json", "old.json", "x.JSON", "x.json.bak"}) home().write(".quorvane/pending/" + std::string(name), "{}");
  std::filesystem::create_directory(dir() / "y.json");
  // 4 minutes stays under the five-minute limit and 6 minutes passes it.
  age("fresh.json", 4min);
  age("old.json", 6min);
  age("x.JSON", 6min);
  age("x.json.bak", 6min);
  age("y.json", 6min);
  manager->Cleanup();
  // Only old.json goes: the match on ".json" is exact and case-sensitive, and a folder is kept
  // however old.
  EXPECT_EQ(files(), (std::vector<std::string>{"fresh.json", "x.JSON", "x.json.bak", "y.json"}));
}

class Reconciliation : public daemon_test::DaemonTest {
 protected:
  std::string run(const std::vector<ActiveSession>& sessions, const std::set<std::string>& alive) {
    // The reply is registered on every call, so each run finds the batch endpoint answering 200.
    service().on("POST", "/api/v1/workspace/sessions/batch-status").replyJSON(200, "{}");
    testing::internal::CaptureStderr();
    // The liveness check is given each session's third field, the agent name the log shows, and
    // counts it alive only if that name is in `alive`.
    Reconcile(sessions, [&](const std::string& id) { return alive.count(id) > 0; }, client());
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(Reconciliation, ReportsEveryDeadSessionInOneBatch) {
  // Session c has no agent, so it is neither checked nor reported; b's agent is alive, so only a,
  // d and e are dead.
  std::string err = run({{"aaaaaaaa-1111", "t1", "cli-t1"},
                         {"bbbbbbbb-2222", "t2", "cli-t2"},
                         {"cccccccc-3333", "t3", ""},
                         {"dddddddd-4444", "t4", "cli-t4"},
                         {"eeeeeeee-5555", "t5", "cli-t5"}},
                        {"cli-t2"});
  // Each dead session gets a line with its ID cut to the first 8 characters, then one line with
  // the count.
  EXPECT_EQ(err,
            "[reconcile] Session aaaaaaaa (agent cli-t1) is dead, marking exited\n"
            "[reconcile] Session dddddddd (agent cli-t4) is dead, marking exited\n"
            "[reconcile] Session eeeeeeee (agent cli-t5) is dead, marking exited\n"
            "[reconcile] Batch updating 3 dead sessions\n");
  auto batches = sent("POST", "/api/v1/workspace/sessions/batch-status");
  ASSERT_EQ(batches.size(), 1u);
  // The one request carries the full session IDs, in input order.
  EXPECT_EQ(batches[0].body,
            R"({"sessions":[{"session_id":"aaaaaaaa-1111","status":"exited"},)"
            R"({"session_id":"dddddddd-4444","status":"exited"},{"session_id":"eeeeeeee-5555","status":"exited"}]})");
}

TEST_F(Reconciliation, NothingDeadMeansNoWordAndNoRequest) {
  // An empty list logs nothing, and neither does a list whose sessions are alive or have no agent.
  EXPECT_EQ(run({}, {}), "");
  EXPECT_EQ(run({{"s1", "t1", "cli-t1"}, {"s2", "t2", ""}}, {"cli-t1"}), "");
  // requestCount covers both runs: no batch was posted in either.
  EXPECT_EQ(service().requestCount(), 0u);
}

TEST_F(Reconciliation, AFailedReportIsLoggedOnce) {
  // Reconcile is called directly rather than through run(), which would register a 200 reply over
  // this 500.
  service().on("POST", "/api/v1/workspace/sessions/batch-status").replyJSON(500, R"({"error":"down"})");
  testing::internal::CaptureStderr();
  Reconcile({{"s1", "t1", "cli-t1"}}, [](const std::string&) { return false; }, client());
  // An ID shorter than 8 characters is shown whole, and the service's error text is carried into a
  // single failure line.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[reconcile] Session s1 (agent cli-t1) is dead, marking exited\n"
            "[reconcile] Batch updating 1 dead sessions\n"
            "[reconcile] Failed to batch update: API error: down\n");
}

}  // namespace
}  // namespace qvdaemon
