// qv local-sync against a stateful fake service: whole passes as a user runs
// them, the files they leave, and what they send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/files.h"
#include "e2e/service_run.h"
#include "sync/state.h"
#include "e2e/sync_service.h"
#include "support/background_qv.h"
#include "support/reply_dropper.h"
#include "support/eventually.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace local_sync_e2e_test {

namespace fs = std::filesystem;
using testing_support::RecordedRequest;
using testing_support::RunResult;
using testing_support::TempHome;

using e2e::readFile;
using e2e::writeFile;

// Every file of the folder with its content and modification time.
std::map<std::string, std::pair<std::string, long long>> snapshot(const fs::path& dir) {
  std::map<std::string, std::pair<std::string, long long>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    out[fs::relative(e.path(), dir).string()] = {readFile(e.path()),
                                                 st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
  }
  return out;
}

long long mtimeMillis(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim.tv_sec * 1000LL + st.st_mtim.tv_nsec / 1000000;
}

nlohmann::json metadata(const fs::path& dir) { return nlohmann::json::parse(readFile(dir / ".qv-sync-meta.json")); }

class LocalSync : public e2e::ServiceRun {
 protected:
  RunResult sync(std::vector<std::string> flags = {}) {
    flags.insert(flags.begin(), "local-sync");
    flags.push_back(folder().string());
    return run(flags);
  }
  fs::path folder() const { return home.path() / "notes"; }
  std::vector<RecordedRequest> sentTo(std::string_view method, std::string_view prefix) const {
    std::vector<RecordedRequest> out;
    for (const auto& r : service.requests()) {
      if (r.method == method && r.path.starts_with(prefix)) out.push_back(r);
    }
    return out;
  }
  void SetUp() override { fs::create_directories(folder()); }

  TempHome home;
  e2e::SyncService tasks{service};
};

TEST_F(LocalSync, FirstPassWritesEveryTaskNoteResourceTheMetadataAndTheGuide) {
  const std::string plan = tasks.add("Plan: the trip", "Book it\n\n![map](resource://cccc3333-0000-4000-8000-000000000001)",
                                     nlohmann::json::array({{{"id", e2e::SyncService::noteID(1)},
                                                             {"content", "## Budget\n500"},
                                                             {"created_at", "2025-01-01T09:30:00.5+02:00"},
                                                             {"updated_at", "2025-01-01T09:31:00Z"}}}));
  const std::string empty = tasks.add("???");

  RunResult result = sync();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.err, "");
  // Not on a terminal: nothing of the progress line, every other line, the
  // empty line before the summary among them.
  EXPECT_EQ(result.out, "\nSync complete: 2 pulled, 1 resources\n");

  EXPECT_EQ(readFile(folder() / "Plan-the-trip.md"),
            "---\ncreated_at: \"2025-01-01T09:00:00Z\"\nid: " + plan +
                "\nstatus: todo\ntitle: 'Plan: the trip'\nupdated_at: \"2025-01-01T10:00:00Z\"\n---\n\n"
                "Book it\n\n![map](./resources/cccc3333-0000-4000-8000-000000000001.png)");
  EXPECT_EQ(readFile(folder() / "Plan-the-trip-Budget.md"),
            "---\ncreated_at: \"2025-01-01T09:30:00+02:00\"\nid: " + e2e::SyncService::noteID(1) +
                "\ntask_id: " + plan + "\ntitle: Budget\nupdated_at: \"2025-01-01T09:31:00Z\"\n---\n\n## Budget\n500");
  EXPECT_EQ(readFile(folder() / "untitled.md"),
            "---\ncreated_at: \"2025-01-01T09:00:00Z\"\nid: " + empty +
                "\nstatus: todo\ntitle: '?\?\?'\nupdated_at: \"2025-01-01T10:00:00Z\"\n---\n\n");
  EXPECT_EQ(readFile(folder() / "resources" / "cccc3333-0000-4000-8000-000000000001.png"),
            "bytes of /files/cccc3333-0000-4000-8000-000000000001.PNG");
  EXPECT_EQ(readFile(folder() / "QVSYNC.md").substr(0, 27), "<!-- qvsync-version: 6 -->\n");

  auto meta = metadata(folder());
  EXPECT_EQ(meta["version"], 1);
  ASSERT_TRUE(meta["lastSyncTime"].is_string());
  EXPECT_EQ(meta["lastScanTime"], meta["lastSyncTime"]);
  EXPECT_TRUE(meta["lastCheckpointTime"].is_null());
  EXPECT_FALSE(readFile(folder() / ".qv-sync-meta.json").ends_with("\n"));

  // No query on a folder's first pass; every request carries the sync's
  // channel.
  EXPECT_TRUE(sentTo("POST", "/api/v1/todolist/query").empty());
  for (const auto& r : sentTo("GET", "/api/v1/")) EXPECT_EQ(r.header("X-QV-Channel"), "cli:local-sync");
}

// On a terminal each progress report replaces the last, and the line is
// taken off the screen before the summary: none of it stays visible.
TEST_F(LocalSync, OnATerminalTheProgressLineIsClearedBeforeTheSummary) {
  tasks.add("One");
  testing_support::RunOptions options;
  options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
  options.home = &home;
  auto shown = testing_support::runQvInPty({"local-sync", folder().string()}, options, std::string());
  EXPECT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_TRUE(shown.output.starts_with("\r\x1b[K  [scan] Building filename maps...\r\x1b[K  [scan] Scanning"))
      << shown.output;
  EXPECT_TRUE(shown.output.ends_with("\r\x1b[K  [finalize] Finalizing sync...\r\x1b[KSync complete: 1 pulled\r\n"))
      << shown.output;
}

TEST_F(LocalSync, PassWithoutChangesSendsOnlyTheQueryAndWritesNothing) {
  tasks.add("One");
  ASSERT_EQ(sync().exitCode, 0);
  // The pass after a pull reads the pulled files back once: a file is taken
  // as unchanged without being opened only once it was read after its last
  // change.
  ASSERT_EQ(sync().exitCode, 0);
  auto before = snapshot(folder());
  const auto since = metadata(folder())["lastSyncTime"].get<std::string>();
  service.clearRequests();

  RunResult second = sync();
  EXPECT_EQ(second.exitCode, 0) << testing::PrintToString(second);
  EXPECT_EQ(second.out, "\nSync complete: nothing to sync.\n");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& query = requests[0];
  EXPECT_EQ(query.target, "/api/v1/todolist/query");
  // The query asks from the last sync time on the service's clock (here the
  // same as this machine's), 15 minutes earlier for changes that become
  // readable later than their time says, and 5 seconds more for the whole
  // seconds a Date header gives.
  std::tm tm{};
  ::strptime(since.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::time_t back = ::timegm(&tm) - 15 * 60 - 5;
  std::tm utc{};
  ::gmtime_r(&back, &utc);
  char from[32];
  std::strftime(from, sizeof from, "%Y-%m-%dT%H:%M:%SZ", &utc);
  EXPECT_EQ(query.body, R"({"query":"updated_at > ')" + std::string(from) + R"('","page":1,"pageSize":1000})");
  auto after = snapshot(folder());
  after.erase(".qv-sync-meta.json");
  before.erase(".qv-sync-meta.json");
  EXPECT_EQ(after, before);
}

TEST_F(LocalSync, PushesLocalEditsAndPullsRemoteChanges) {
  const std::string mine = tasks.add("Mine");
  const std::string theirs = tasks.add("Theirs");
  ASSERT_EQ(sync().exitCode, 0);
  writeFile(folder() / "Mine.md", "---\nid: " + mine + "\ntitle: Mine v2\nstatus: In Progress\ntags: [x]\n---\n\nnew body\n");
  tasks.edit(theirs, "Theirs v2");
  service.clearRequests();

  RunResult result = sync();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.out, "\nSync complete: 1 pushed, 1 pulled\n");
  auto updates = sentTo("POST", "/api/v1/todolist/" + mine);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].body, R"({"title":"Mine v2","description":"new body","status":"in-progress","tags":["x"]})");
  EXPECT_NE(readFile(folder() / "Theirs.md").find("title: Theirs v2\n"), std::string::npos);
  // The edited file is not pulled back over in the same pass.
  EXPECT_EQ(readFile(folder() / "Mine.md"),
            "---\nid: " + mine + "\ntitle: Mine v2\nstatus: In Progress\ntags: [x]\n---\n\nnew body\n");
}

TEST_F(LocalSync, ConflictStopsTheRunAndLeavesTheFolderByteIdentical) {
  const std::string id = tasks.add("Shared");
  ASSERT_EQ(sync().exitCode, 0);
  writeFile(folder() / "Shared.md", "---\nid: " + id + "\ntitle: Shared here\nstatus: todo\n---\n");
  tasks.edit(id, "Shared there");
  auto before = snapshot(folder());

  RunResult result = sync();
  e2e::expectFailure(result, "1 conflicts detected. Use --keep-local or --keep-remote to resolve.",
                     std::string("\n\n1 conflicts detected:\n  Shared.md\n  Use --keep-local or --keep-remote to "
                                 "auto-resolve.\n"));
  EXPECT_EQ(snapshot(folder()), before);

  RunResult local = sync({"--keep-local"});
  EXPECT_EQ(local.exitCode, 0) << testing::PrintToString(local);
  EXPECT_EQ(local.err, "Warning: Shared.md changed both here and on the service; keeping the local version\n");
  EXPECT_EQ(tasks.task(id)["title"], "Shared here");
}

TEST_F(LocalSync, KeepRemoteReplacesTheLocalEditWithAWarning) {
  const std::string id = tasks.add("Shared");
  ASSERT_EQ(sync().exitCode, 0);
  writeFile(folder() / "Shared.md", "---\nid: " + id + "\ntitle: Shared here\nstatus: todo\n---\n");
  tasks.edit(id, "Shared there");
  RunResult result = sync({"--keep-remote"});
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.err, "Warning: Shared.md changed both here and on the service; keeping the version on the service\n");
  EXPECT_TRUE(sentTo("POST", "/api/v1/todolist/" + id).empty());
  EXPECT_NE(readFile(folder() / "Shared.md").find("title: Shared there\n"), std::string::npos);
}

TEST_F(LocalSync, NewFilesAreCreatedWithTheIdMergedIntoTheirFrontmatter) {
  ASSERT_EQ(sync().exitCode, 0);
  writeFile(folder() / "Idea.md", "---\npriority: high\ntitle: Big idea\n---\n\nbody [[Second]]\n");
  writeFile(folder() / "Second.md", "Second\n");
  RunResult result = sync();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_TRUE(result.out.ends_with("Sync complete: 2 created\n")) << result.out;
  ASSERT_EQ(tasks.creates, 2);
  auto creates = service.requestsFor("POST", "/api/v1/todolist");
  EXPECT_EQ(creates[0].body, R"({"title":"Big idea","description":"body [[Second]]","status":"todo"})");
  std::string idea = tasks.task("aaaaaaaa-0000-4000-8000-000000000001")["id"];
  std::string second = tasks.task("aaaaaaaa-0000-4000-8000-000000000002")["id"];
  // The wikilink resolves once Second exists; the description goes out alone.
  auto fixes = sentTo("POST", "/api/v1/todolist/" + idea);
  ASSERT_EQ(fixes.size(), 1u);
  EXPECT_EQ(fixes[0].body, "{\"description\":\"body [Second](task://" + second + ")\"}");
  std::string file = readFile(folder() / "Idea.md");
  // The file carries the times of the create reply, when both were equal; the
  // link fix later moves the service's updated_at on, perhaps into the next second.
  const std::string createdAt = tasks.task(idea)["created_at"].get<std::string>().substr(0, 19) + "Z";
  EXPECT_EQ(file, "---\ncreated_at: \"" + createdAt + "\"\nid: " + idea +
                      "\npriority: high\nstatus: todo\ntitle: Big idea\nupdated_at: \"" + createdAt +
                      "\"\n---\nbody [Second](./Second.md \"task://" + second + "\")");
  EXPECT_TRUE(readFile(folder() / "Second.md").ends_with("\n---\nSecond\n")) << readFile(folder() / "Second.md");

  // Nothing changed since: the next pass sends only the query.
  service.clearRequests();
  RunResult again = sync();
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(tasks.creates, 2);
  EXPECT_TRUE(sentTo("POST", "/api/v1/todolist/aaaa").empty());
}

TEST_F(LocalSync, LinkFixLeavesAFileTheUserChangedMeanwhile) {
  ASSERT_EQ(sync().exitCode, 0);
  writeFile(folder() / "A.md", "see [[B]]\n");
  writeFile(folder() / "B.md", "B\n");
  // The user saves A.md again while the pass creates B.
  service.on("POST", "/api/v1/todolist").respond([&](const RecordedRequest& r) {
    if (r.body.find("\"title\":\"B\"") != std::string::npos) {
      std::ofstream(folder() / "A.md", std::ios::app) << "user edit\n";
    }
    return tasks.create(r);
  });
  RunResult result = sync();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  std::string a = readFile(folder() / "A.md");
  EXPECT_TRUE(a.ends_with("\nsee [[B]]\nuser edit\n")) << a;

  // The next pass takes the edit up and resolves the link in it. The link
  // fix changed the task on the service too, so the two versions conflict.
  RunResult next = sync({"--keep-local"});
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  const std::string b = "aaaaaaaa-0000-4000-8000-000000000002";
  EXPECT_EQ(tasks.task("aaaaaaaa-0000-4000-8000-000000000001")["description"],
            "see [B](task://" + b + ")\nuser edit");
}

TEST_F(LocalSync, FailedLinkFixKeepsTheFileAsWrittenAndTheNextPassSendsIt) {
  ASSERT_EQ(sync().exitCode, 0);
  writeFile(folder() / "A.md", "see [[B]]\n");
  writeFile(folder() / "B.md", "B\n");
  const std::string a = "aaaaaaaa-0000-4000-8000-000000000001", b = "aaaaaaaa-0000-4000-8000-000000000002";
  bool refuse = true;
  service.on("POST", "/api/v1/todolist/" + a).respond([&](const RecordedRequest& r) {
    if (refuse) return testing_support::Reply::json(500, R"({"message":"try later"})");
    return tasks.post(r);
  });
  RunResult result = sync();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.err, "[sync] Warning: failed to update links in A.md: API error: try later\n");
  EXPECT_EQ(tasks.task(a)["description"], "see [[B]]");
  // The file does not claim what the service does not hold.
  std::string file = readFile(folder() / "A.md");
  EXPECT_TRUE(file.ends_with("\n---\nsee [[B]]\n")) << file;

  refuse = false;
  service.clearRequests();
  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_TRUE(next.out.ends_with("Sync complete: 1 pushed\n")) << next.out;
  EXPECT_EQ(tasks.task(a)["description"], "see [B](task://" + b + ")");
}

TEST_F(LocalSync, NewNoteFilesAreAddedToTheirTask) {
  const std::string id = tasks.add("Task");
  ASSERT_EQ(sync().exitCode, 0);
  writeFile(folder() / "My note.md", "---\ntask_id: " + id + "\n---\n\n# Findings\nall good\n");
  RunResult result = sync();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  auto adds = sentTo("POST", "/api/v1/todolist/" + id + "/notes");
  ASSERT_EQ(adds.size(), 1u);
  EXPECT_EQ(adds[0].body, R"({"content":"# Findings\nall good"})");
  std::string file = readFile(folder() / "My note.md");
  EXPECT_NE(file.find("id: " + e2e::SyncService::noteID(1) + "\n"), std::string::npos) << file;
  EXPECT_NE(file.find("title: Findings\n"), std::string::npos) << file;
  EXPECT_TRUE(file.ends_with("---\n\n# Findings\nall good")) << file;
}

TEST_F(LocalSync, MalformedFrontmatterAndForeignIdsAreSkippedWithAWarning) {
  ASSERT_EQ(sync().exitCode, 0);
  writeFile(folder() / "Broken.md", "---\ntitle: [oops\n---\nbody\n");
  writeFile(folder() / "Evil.md", "---\nid: ../../../admin\n---\nbody\n");
  service.clearRequests();
  RunResult result = sync();
  EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
  EXPECT_EQ(result.out, "\nSync incomplete: 2 files refused\n");
  EXPECT_TRUE(result.err.ends_with("\nError: 2 files were refused\n")) << result.err;
  EXPECT_NE(result.err.find("Warning: skipping Broken.md: its frontmatter is not valid YAML: "), std::string::npos);
  EXPECT_NE(result.err.find("Warning: skipping Evil.md: id \"../../../admin\" is not an identifier\n"),
            std::string::npos);
  EXPECT_EQ(tasks.creates, 0);
  EXPECT_EQ(service.requests().size(), 1u);  // the query alone
}

TEST_F(LocalSync, UnreadableMetadataStopsThePassAndIsLeftAlone) {
  writeFile(folder() / ".qv-sync-meta.json", "{broken");
  writeFile(folder() / "Task.md", "A task\n");
  RunResult result = sync();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("sync failed: failed to read metadata: "), std::string::npos) << result.err;
  EXPECT_EQ(readFile(folder() / ".qv-sync-meta.json"), "{broken");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(LocalSync, MoreThanAThousandRemoteChangesArePagedThrough) {
  ASSERT_EQ(sync().exitCode, 0);
  for (int i = 0; i < 1001; ++i) tasks.add("Bulk " + std::to_string(i), "", nlohmann::json::array(), "2099-01-01T00:00:00Z");
  RunResult result = sync();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(sentTo("POST", "/api/v1/todolist/query").size(), 2u);
  EXPECT_TRUE(result.out.ends_with("Sync complete: 1001 pulled\n")) << result.out.substr(result.out.size() - 80);
}

TEST_F(LocalSync, PushOnlyPassesKeepTheLastSyncTime) {
  ASSERT_EQ(sync().exitCode, 0);
  auto before = metadata(folder())["lastSyncTime"];
  writeFile(folder() / "New.md", "Exported\n");
  service.clearRequests();
  RunResult result = sync({"--push"});
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(tasks.creates, 1);
  EXPECT_EQ(metadata(folder())["lastSyncTime"], before);
  EXPECT_TRUE(sentTo("GET", "/api/v1/todolist").empty());
}

TEST_F(LocalSync, FullPassesLeaveLocalChangesForTheNextPass) {
  const std::string id = tasks.add("Kept");
  ASSERT_EQ(sync().exitCode, 0);
  writeFile(folder() / "Kept.md", "---\nid: " + id + "\ntitle: Kept edit\nstatus: todo\n---\n");
  writeFile(folder() / "Fresh.md", "Fresh\n");
  RunResult full = sync({"--full"});
  EXPECT_EQ(full.exitCode, 0) << testing::PrintToString(full);
  EXPECT_EQ(tasks.creates, 0);
  EXPECT_NE(readFile(folder() / "Kept.md").find("title: Kept edit"), std::string::npos);

  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(tasks.creates, 1);
  EXPECT_EQ(tasks.task(id)["title"], "Kept edit");
}

TEST_F(LocalSync, FailedPushIsKeptAndRetriedByTheNextPass) {
  const std::string id = tasks.add("Edit me");
  ASSERT_EQ(sync().exitCode, 0);
  const std::string edited = "---\nid: " + id + "\ntitle: Edited\nstatus: todo\n---\n";
  writeFile(folder() / "Edit-me.md", edited);
  service.on("POST", "/api/v1/todolist/" + id).replyJSON(500, R"({"message":"try later"})");
  // A one-shot pass with a failed push says so in its ending: every line it
  // printed stays, one more names the count, and the status is 1.
  RunResult failed = sync();
  EXPECT_EQ(failed.exitCode, 1) << testing::PrintToString(failed);
  EXPECT_EQ(failed.out, "\nSync incomplete: 1 failed\n");
  EXPECT_EQ(failed.err, "  push error: Edited \u2014 API error: try later\nError: 1 push or pull failed\n");
  EXPECT_EQ(readFile(folder() / "Edit-me.md"), edited);

  service.on("POST", "/api/v1/todolist/" + id).respond([&](const RecordedRequest&) {
    return testing_support::Reply::json(200, tasks.task(id).dump());
  });
  RunResult retried = sync();
  EXPECT_EQ(retried.exitCode, 0) << testing::PrintToString(retried);
  EXPECT_TRUE(retried.out.ends_with("Sync complete: 1 pushed\n")) << retried.out;
}

TEST_F(LocalSync, ASecondRunOnTheSameFolderFailsAtOnce) {
  int fd = ::open((folder() / ".qv-sync.lock").c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  RunResult result = sync();
  ::close(fd);
  e2e::expectFailure(result, "another local-sync is already running on " + folder().string());
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(LocalSync, ChecksTheFolderAndFlagsBeforeAnyRequest) {
  writeFile(home.path() / "file", "x");
  e2e::expectFailure(run({"local-sync", (home.path() / "file").string()}),
                     "not a directory: " + (home.path() / "file").string());
  e2e::expectFailure(run({"local-sync", (home.path() / "missing").string()}),
                     "directory does not exist: " + (home.path() / "missing").string() +
                         " (use --create-dir to create it)");
  const std::string made = (home.path() / "a" / "b").string();
  e2e::expectFailure(run({"local-sync", "--create-dir", "--full", "--push", made}),
                     "--full and --push are mutually exclusive", "Created sync directory: " + made + "\n");
  EXPECT_TRUE(fs::is_directory(made));
  e2e::expectFailure(sync({"--keep-local", "--keep-remote"}), "--keep-local and --keep-remote are mutually exclusive");
  e2e::expectFailure(sync({"--watch", "--interval", "0s"}), "--interval must be positive, got 0s");
  EXPECT_TRUE(service.requests().empty());
}

TEST_F(LocalSync, CreateProjectReusesAnExactNameAndCreatesOtherwise) {
  service.on("GET", "/api/v1/projects").replyJSON(200, R"({"projects":[{"id":"12345678-aaaa","name":"Notes"}]})");
  service.on("POST", "/api/v1/projects").replyJSON(201, R"({"id":"87654321-bbbb","name":"notes"})");
  RunResult result = sync({"--create-project", "--push"});
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_TRUE(result.out.starts_with("Project created: notes (87654321)\n")) << result.out;
  auto posts = sentTo("POST", "/api/v1/projects");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"name":"notes","description":"Local-sync project for )" + folder().string() +
                               R"(","cwd":")" + folder().string() + R"("})");
  EXPECT_EQ(posts[0].header("X-QV-Channel"), "cli:qv-cli");
}

}  // namespace

namespace local_sync_e2e_test {

using testing_support::BackgroundQv;
using testing_support::eventually;

class LocalSyncProcess : public LocalSync {
 protected:
  BackgroundQv start(std::vector<std::string> flags) {
    flags.insert(flags.begin(), "local-sync");
    flags.push_back(folder().string());
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
    options.home = &home;
    return BackgroundQv(flags, options);
  }
};

std::string withoutClock(std::string text) {
  for (auto pos = text.find('['); pos != std::string::npos; pos = text.find('[', pos + 1)) {
    if (pos + 9 < text.size() && text[pos + 3] == ':' && text[pos + 6] == ':' && text[pos + 9] == ']') {
      text.replace(pos + 1, 8, "T");
    }
  }
  return text;
}

TEST_F(LocalSyncProcess, WatchModeSyncsPerTickAndStopsOnInterrupt) {
  BackgroundQv watch = start({"--watch", "--interval", "2s"});
  ASSERT_TRUE(eventually([&] { return watch.out().find("Syncing...") != std::string::npos; }))
      << watch.out() << watch.err();
  ASSERT_TRUE(eventually([&] {
    std::string out = watch.out();
    return out.rfind("Sync complete") > out.find("Syncing...") && out.find("Syncing...") != std::string::npos;
  }));
  watch.signal(SIGINT);
  RunResult ended = watch.wait();
  EXPECT_EQ(ended.exitCode, 0) << testing::PrintToString(ended);
  std::string out = withoutClock(watch.out());
  EXPECT_TRUE(out.starts_with("qv local-sync (watch mode)\n  folder:    " + folder().string() +
                              "\n  interval:  2s\n  conflicts: keep-local\n\n[T] Running initial sync...\n"
                              "  [scan] Building filename maps...\n  [scan] Scanning local filesystem...\n"
                              "  [analyze] Analyzing remote changes...\n"))
      << out;
  EXPECT_TRUE(out.ends_with("\nReceived interrupt, shutting down...\nWatch stopped.\n")) << out;
  EXPECT_EQ(watch.err(), "");
}

// A pass killed while it writes, then a normal pass: no local edit is lost
// and no task is created twice.
class LocalSyncKilled : public LocalSyncProcess {
 protected:
  void prepare() {
    edited_ = tasks.add("Edit me");
    ASSERT_EQ(sync().exitCode, 0);
    writeFile(folder() / "Edit-me.md", "---\nid: " + edited_ + "\ntitle: Edited here\nstatus: done\n---\n\nmy words\n");
    writeFile(folder() / "Mine.md", "My new task\n");
    for (int i = 0; i < 600; ++i) {
      tasks.add(fmt::format("Remote {:03}", i), i == 0 ? "![x](resource://cccc3333-0000-4000-8000-000000000009)" : "",
                nlohmann::json::array(), fmt::format("2099-01-01T{:02}:{:02}:00Z", i / 60, i % 60));
    }
  }

  void recoverAndCheck() {
    RunResult next = sync();
    EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
    EXPECT_EQ(tasks.creates, 1);
    EXPECT_EQ(tasks.size(), 602u);
    EXPECT_EQ(tasks.task(edited_)["title"], "Edited here");
    EXPECT_EQ(tasks.task(edited_)["description"], "my words");
    std::string edit = readFile(folder() / "Edit-me.md");
    EXPECT_NE(edit.find("title: Edited here\n"), std::string::npos) << edit;
    EXPECT_TRUE(edit.ends_with("my words\n") || edit.ends_with("my words")) << edit;
    EXPECT_NE(readFile(folder() / "Mine.md").find("\nid: aaaaaaaa-"), std::string::npos);
    EXPECT_FALSE(fs::exists(folder() / "Mine-2.md"));
    for (int i = 0; i < 600; ++i) EXPECT_TRUE(fs::exists(folder() / fmt::format("Remote-{:03}.md", i))) << i;
    for (const auto& e : fs::directory_iterator(folder())) {
      EXPECT_FALSE(e.path().filename().string().find(".tmp-") != std::string::npos) << e.path();
    }
  }

  std::string edited_;
};

TEST_F(LocalSyncKilled, DuringPullWritesLosesNothing) {
  prepare();
  // The download that follows the writes is held, so the pass is still
  // running when the kill comes however fast it writes.
  service.onPrefix("GET", "/files/").delay(std::chrono::seconds(30)).reply(200, "late");
  BackgroundQv pass = start({});
  ASSERT_TRUE(eventually([&] {
    auto meta = readFile(folder() / ".qv-sync-meta.json");
    return meta.find("\"lastCheckpointTime\": \"") != std::string::npos;
  })) << pass.out();
  pass.signal(SIGKILL);
  ASSERT_EQ(pass.wait().signal, SIGKILL) << "the pass ended before it could be killed: " << pass.out();
  service.onPrefix("GET", "/files/").reply(200, "bytes");
  recoverAndCheck();
}

TEST_F(LocalSyncKilled, BetweenPushAndFinalisationLosesNothing) {
  prepare();
  service.onPrefix("GET", "/files/").delay(std::chrono::seconds(30)).reply(200, "late");
  BackgroundQv pass = start({});
  ASSERT_TRUE(eventually([&] { return !sentTo("GET", "/files/").empty(); })) << pass.out();
  pass.signal(SIGKILL);
  ASSERT_EQ(pass.wait().signal, SIGKILL) << pass.out();
  service.onPrefix("GET", "/files/").reply(200, "bytes");
  recoverAndCheck();
}

}  // namespace

// Faults found by careful users, one row each: edits that must survive, tasks
// that must not be duplicated, files that must be left as they are.
namespace local_sync_e2e_test {

int completedPasses(const std::string& out) {
  int n = 0;
  for (auto pos = out.find("Sync complete"); pos != std::string::npos; pos = out.find("Sync complete", pos + 1)) ++n;
  return n;
}

// Puts `content` in place the way editors save: a new file renamed over the
// old one, so the save is whole at every moment.
void saveAtomically(const fs::path& path, const std::string& content) {
  fs::path temp = path.parent_path() / ("editor-save-" + path.filename().string() + ".swp");
  writeFile(temp, content);
  fs::rename(temp, path);
}

enum class EditKind { SecondEdit, UserKey, EmptiedBody };
enum class Mode { Default, KeepRemote, Watch };

struct EchoRow {
  EditKind kind;
  Mode mode;
};

std::string echoRowName(const testing::TestParamInfo<EchoRow>& info) {
  const char* kinds[] = {"SecondEdit", "UserKey", "EmptiedBody"};
  const char* modes[] = {"Default", "KeepRemote", "Watch"};
  return std::string(kinds[static_cast<int>(info.param.kind)]) + modes[static_cast<int>(info.param.mode)];
}

class LocalSyncEcho : public LocalSyncProcess, public testing::WithParamInterface<EchoRow> {};

// A pass's own pushes come back from the next remote query: they are neither
// a conflict nor something to pull, so the newest edit in the file stays and
// reaches the service, whatever the conflict policy.
TEST_P(LocalSyncEcho, TheNewestEditStaysWithoutAConflict) {
  const auto [kind, mode] = GetParam();
  const std::string id = tasks.add("Plan", "original");
  const fs::path file = folder() / "Plan.md";
  auto edit = [&](const std::string& extra, const std::string& body) {
    saveAtomically(file, "---\nid: " + id + "\ntitle: Plan\nstatus: todo\n" + extra + "---\n\n" + body);
  };
  const std::string extra = kind == EditKind::UserKey ? "priority: high\ndeadline: \"2030-01-01\"\n" : "";
  const std::string first = kind == EditKind::EmptiedBody ? "" : "first\n";
  const std::string newest = kind == EditKind::SecondEdit ? "second\n" : first;

  std::string err;
  if (mode == Mode::Watch) {
    BackgroundQv watch = start({"--watch", "--interval", "1s"});
    // Each step waits for two passes that complete after it: at least one
    // of them began after the edit.
    auto passes = [&](int n) {
      ASSERT_TRUE(eventually([&] { return completedPasses(watch.out()) >= n; })) << watch.out() << watch.err();
    };
    passes(1);
    edit(extra, first);
    int done = completedPasses(watch.out());
    passes(done + 2);
    if (kind == EditKind::SecondEdit) edit(extra, newest);
    done = completedPasses(watch.out());
    passes(done + 3);
    watch.signal(SIGINT);
    RunResult ended = watch.wait();
    EXPECT_EQ(ended.exitCode, 0) << testing::PrintToString(ended);
    err = watch.err();
  } else {
    const std::vector<std::string> flags =
        mode == Mode::KeepRemote ? std::vector<std::string>{"--keep-remote"} : std::vector<std::string>{};
    ASSERT_EQ(sync(flags).exitCode, 0);
    edit(extra, first);
    RunResult pushed = sync(flags);
    ASSERT_EQ(pushed.exitCode, 0) << testing::PrintToString(pushed);
    err += pushed.err;
    if (kind == EditKind::SecondEdit) edit(extra, newest);
    for (int i = 0; i < 2; ++i) {
      RunResult next = sync(flags);
      EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
      err += next.err;
    }
  }
  // An emptied body is never sent: said once, by the pass that meets it.
  EXPECT_EQ(err, kind == EditKind::EmptiedBody ? "Warning: Plan.md has no description; the service keeps its "
                                                 "description, which qv never clears\n"
                                               : "");
  const std::string text = readFile(file);
  EXPECT_EQ(text, "---\nid: " + id + "\ntitle: Plan\nstatus: todo\n" + extra + "---\n\n" + newest);
  EXPECT_EQ(tasks.task(id)["description"],
            kind == EditKind::EmptiedBody ? "original" : newest.substr(0, newest.size() - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LocalSyncEcho,
    testing::Values(EchoRow{EditKind::SecondEdit, Mode::Default}, EchoRow{EditKind::SecondEdit, Mode::KeepRemote},
                    EchoRow{EditKind::SecondEdit, Mode::Watch}, EchoRow{EditKind::UserKey, Mode::Default},
                    EchoRow{EditKind::UserKey, Mode::KeepRemote}, EchoRow{EditKind::UserKey, Mode::Watch},
                    EchoRow{EditKind::EmptiedBody, Mode::Default}, EchoRow{EditKind::EmptiedBody, Mode::KeepRemote},
                    EchoRow{EditKind::EmptiedBody, Mode::Watch}),
    echoRowName);

TEST_F(LocalSyncProcess, APassKilledWhileACreateReplyIsHeldCreatesNothingTwice) {
  ASSERT_EQ(sync().exitCode, 0);
  writeFile(folder() / "Mine.md", "My new task\n");
  writeFile(folder() / "Note.md", "---\ntitle: Other\n---\nanother\n");
  std::atomic<bool> release = false;
  service.on("POST", "/api/v1/todolist").respond([&](const RecordedRequest& r) {
    auto reply = tasks.create(r);
    // The service has made the task; its reply never reaches the pass.
    eventually([&] { return release.load(); });
    return reply;
  });
  BackgroundQv pass = start({});
  ASSERT_TRUE(eventually([&] { return tasks.creates == 1; })) << pass.out() << pass.err();
  pass.signal(SIGKILL);
  ASSERT_EQ(pass.wait().signal, SIGKILL) << pass.out();
  release = true;
  service.on("POST", "/api/v1/todolist").respond([&](const RecordedRequest& r) { return tasks.create(r); });

  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(tasks.creates, 2);
  EXPECT_EQ(tasks.size(), 2u);
  for (const char* name : {"Mine.md", "Note.md"}) {
    EXPECT_NE(readFile(folder() / name).find("\nid: aaaaaaaa-"), std::string::npos) << name;
  }
  EXPECT_FALSE(fs::exists(folder() / "My-new-task.md"));
  EXPECT_FALSE(fs::exists(folder() / "Other.md"));
}

TEST_F(LocalSync, ASaveLandingDuringThePullSurvivesAndIsPushedNextPass) {
  const std::string id = tasks.add("Shared");
  ASSERT_EQ(sync().exitCode, 0);
  const fs::path file = folder() / "Shared.md";
  writeFile(file, "---\nid: " + id + "\ntitle: Shared here\nstatus: todo\n---\n");
  tasks.edit(id, "Shared there");
  const std::string save = "---\nid: " + id + "\ntitle: Saved during the pull\nstatus: todo\n---\n";

  // The save lands the moment the pull starts writing the file.
  int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watcher, 0);
  ASSERT_GE(::inotify_add_watch(watcher, folder().c_str(), IN_CREATE), 0);
  std::atomic<bool> saved = false;
  std::thread user([&] {
    alignas(struct inotify_event) char buf[4096];
    struct pollfd ready {watcher, POLLIN, 0};
    // Woken by the event itself, so the save follows it at once; bounded
    // so a pass that never writes the file cannot hold the test.
    while (!saved && ::poll(&ready, 1, 60000) > 0) {
      ssize_t n = ::read(watcher, buf, sizeof buf);
      for (ssize_t at = 0; at < n && !saved;) {
        auto* event = reinterpret_cast<struct inotify_event*>(buf + at);
        if (event->len > 0 && std::string_view(event->name).starts_with(".Shared.md.tmp-")) {
          saveAtomically(file, save);
          saved = true;
        }
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      }
    }
  });
  RunResult pulled = sync({"--keep-remote"});
  user.join();
  ::close(watcher);
  ASSERT_TRUE(saved);
  EXPECT_EQ(pulled.exitCode, 0) << testing::PrintToString(pulled);
  EXPECT_EQ(readFile(file), save);

  RunResult next = sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(tasks.task(id)["title"], "Saved during the pull");
  EXPECT_EQ(readFile(file), save);
}

// One row per fault: what the folder and the service hold, and what a pass
// must leave.
struct FaultRow {
  const char* name;
  std::function<void(LocalSync&)> arrangeAndCheck;
};

class LocalSyncFault : public LocalSync, public testing::WithParamInterface<FaultRow> {
 public:
  using LocalSync::folder;
  using LocalSync::sentTo;
  using LocalSync::sync;
  e2e::SyncService& service() { return tasks; }
  testing_support::FakeService& fake() { return LocalSync::service; }

  // A pass on a pseudo-terminal, ending with `status`: what the terminal
  // shows.
  std::string onTerminal(int status = 0) {
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", fake().url()}, {"QV_API_KEY", "test-key"}};
    options.home = &home;
    auto shown = testing_support::runQvInPty({"local-sync", folder().string()}, options, std::string());
    EXPECT_EQ(shown.exitCode, status) << shown.output;
    return shown.output;
  }

  // A pass in the background, to be killed while the service holds a reply.
  BackgroundQv start(const std::vector<std::string>& flags = {}) {
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", fake().url()}, {"QV_API_KEY", "test-key"}};
    options.home = &home;
    std::vector<std::string> args = {"local-sync"};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back(folder().string());
    return BackgroundQv(args, options);
  }

  // A pass that reaches the service through `url` (a front that loses
  // replies) rather than directly.
  RunResult syncVia(const std::string& url) {
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", url}, {"QV_API_KEY", "test-key"}};
    return testing_support::runQv({"local-sync", folder().string()}, options);
  }

  // Holds the reply to every request of `method` on `path` after the service
  // has acted on it, runs a pass, kills it once the service acted `acted`
  // returns true, and then answers as before.
  void killWhileHeld(const std::string& method, const std::string& path,
                     const std::function<testing_support::Reply(const RecordedRequest&)>& act,
                     const std::function<bool()>& acted, const std::vector<std::string>& flags = {}) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    fake().on(method, path).respond([act, release](const RecordedRequest& r) {
      auto reply = act(r);
      eventually([&] { return release->load(); });
      return reply;
    });
    BackgroundQv pass = start(flags);
    ASSERT_TRUE(eventually(acted)) << pass.out() << pass.err();
    pass.signal(SIGKILL);
    ASSERT_EQ(pass.wait().signal, SIGKILL) << pass.out();
    release->store(true);
    fake().on(method, path).respond(act);
  }
};

// A new task file whose create reply was held when its pass was killed;
// `between` changes something before the next pass, which must find the
// task it made rather than make another.
RunResult createKilledThen(LocalSyncFault& t, const std::function<void()>& between, int creates = 1) {
  EXPECT_EQ(t.sync().exitCode, 0);
  writeFile(t.folder() / "Mine.md", "My new task\n");
  t.killWhileHeld("POST", "/api/v1/todolist", [&t](const RecordedRequest& r) { return t.service().create(r); },
                  [&t] { return t.service().creates == 1; });
  between();
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(t.service().creates, creates);
  EXPECT_EQ(t.service().size(), static_cast<std::size_t>(creates));
  return next;
}

const std::string kFirstTask = "aaaaaaaa-0000-4000-8000-000000000001";

// What a pass says when it makes a task beside one an earlier attempt may
// have made (its title and id).
std::string madeBeside(const std::string& file, const std::string& title, const std::string& id) {
  return "Warning: " + file + " was created as a new task beside the similar task \"" + title + "\" (" + id +
         "), which an earlier attempt to create it may have made; remove one of them if they are the same\n";
}

// What the sync state says a killed creation went out beside, as someone
// may have edited it: an id with terminal escapes in it, the id of an
// unrelated task, or the id of a task like the one made.
enum class RecordedBeside { Escapes, Unrelated, Twin };

// A new task file whose create reply was held when its pass was killed; its
// entry in the state then names `beside` as the task it went out beside. The
// next pass adopts the task it made and names the other only when the
// service shows one like it, by its title there and an id shown safely.
void recordedBesideEntry(LocalSyncFault& t, RecordedBeside beside) {
  const bool twin = beside == RecordedBeside::Twin;
  const std::string other = t.service().add(twin ? "My new task" : "Groceries", twin ? "My new task" : "Milk");
  ASSERT_EQ(t.sync().exitCode, 0);
  writeFile(t.folder() / "Mine.md", "My new task\n");
  t.killWhileHeld("POST", "/api/v1/todolist", [&t](const RecordedRequest& r) { return t.service().create(r); },
                  [&t] { return t.service().creates == 1; });
  const fs::path path = t.folder() / ".qv-sync-state.json";
  auto state = nlohmann::json::parse(readFile(path));
  ASSERT_EQ(state["creating"].size(), 1u) << state;
  const std::string id = beside == RecordedBeside::Escapes ? "\x1b]0;owned\x07\x1b[2J" + other : other;
  state["creating"][0]["beside"] = {{"id", id}, {"title", "My new task"}};
  writeFile(path, state.dump());
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(t.service().creates, 1);
  EXPECT_EQ(t.service().size(), 2u);
  EXPECT_EQ(next.err, twin ? madeBeside("Mine.md", "My new task", other) : "");
}

// A new note file whose addition was held when its pass was killed; a
// colleague then edits the note the service made, so nothing proves it the
// user's. The next pass adds the note again (`killedAgain`: and is killed
// too, so only the pass after it can say so; `pulledFirst`: after a pass
// whose look for what the killed pass added fails, so that its pull writes
// that note to a file of its own) beside that one, and says so.
void noteAddKilledThenEdited(LocalSyncFault& t, bool killedAgain, bool pulledFirst = false) {
  const std::string id = t.service().add("Task");
  ASSERT_EQ(t.sync().exitCode, 0);
  const fs::path file = t.folder() / "My note.md";
  writeFile(file, "---\ntask_id: " + id + "\n---\n\n# Findings\nall good\n");
  const std::string add = "/api/v1/todolist/" + id + "/notes";
  auto post = [&t](const RecordedRequest& r) { return t.service().post(r); };
  t.killWhileHeld("POST", add, post, [&t, id] { return t.service().noteCount(id) == 1; });
  t.service().setNote(id, 0, "# Findings\nall good\ntheirs too");
  if (killedAgain) t.killWhileHeld("POST", add, post, [&t, id] { return t.service().noteCount(id) == 2; });
  if (pulledFirst) {
    int reads = 0;
    t.service().onReply = [&reads, id](const RecordedRequest& r, testing_support::Reply& reply) {
      if (r.method == "GET" && r.path == "/api/v1/todolist/" + id && ++reads == 2) {
        reply = testing_support::Reply::json(500, R"({"message":"try later"})");
      }
    };
    EXPECT_EQ(t.sync().exitCode, 1);
    t.service().onReply = nullptr;
    ASSERT_EQ(reads, 2);
    int noteFiles = 0;
    for (const auto& e : fs::directory_iterator(t.folder())) {
      noteFiles += readFile(e.path()).find("task_id: " + id) != std::string::npos;
    }
    ASSERT_EQ(noteFiles, 2);
  }
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(t.service().noteCount(id), 2u);
  EXPECT_NE(readFile(file).find("\nid: " + e2e::SyncService::noteID(2) + "\n"), std::string::npos) << readFile(file);
  EXPECT_EQ(next.err, "Warning: My note.md was added as a new note beside the similar note " +
                          e2e::SyncService::noteID(1) +
                          " of its task, which an earlier attempt to add it may have made; remove one of them if they "
                          "are the same\n");
}

// A pass that creates the task of a new file Mine.md, writes its id back,
// and is killed while the service holds the reply to the read of "Plan",
// whose edit the pass sends next; `between` changes something before the
// user adds a line to Mine.md and the next pass runs (with `flags`). The
// created task's id.
std::string createdThenKilledAtTheNextRead(LocalSyncFault& t, const std::function<void()>& between,
                                           RunResult& next, const std::vector<std::string>& flags = {}) {
  const std::string plan = t.service().add("Plan");
  EXPECT_EQ(t.sync().exitCode, 0);
  const std::string mine = "aaaaaaaa-0000-4000-8000-000000000002";
  writeFile(t.folder() / "Plan.md", readFile(t.folder() / "Plan.md") + "\nplanned\n");
  writeFile(t.folder() / "Mine.md", "My new task\n");
  auto read = std::make_shared<std::atomic<bool>>(false);
  t.killWhileHeld("GET", "/api/v1/todolist/" + plan,
                  [&t, plan, read](const RecordedRequest&) {
                    read->store(true);
                    return testing_support::Reply::json(200, t.service().task(plan).dump());
                  },
                  [read] { return read->load(); });
  EXPECT_EQ(t.service().creates, 1);
  EXPECT_NE(readFile(t.folder() / "Mine.md").find("\nid: " + mine + "\n"), std::string::npos);
  between();
  writeFile(t.folder() / "Mine.md", readFile(t.folder() / "Mine.md") + "\nmore\n");
  next = t.sync(flags);
  EXPECT_EQ(t.service().creates, 1);
  return mine;
}

// Two new files in a folder without sync history, whose first pass (run
// with `flags`) is killed while the service holds the reply to its first
// create. The service's clock is far from this machine's, so only a window
// placed on the service's clock finds the task: the next pass adopts it,
// without a second task or a warning.
void freshFolderKilledAtItsFirstCreate(LocalSyncFault& t, const std::vector<std::string>& flags) {
  t.fake().setClockOffset(std::chrono::hours(2));
  writeFile(t.folder() / "t1.md", "T1\n");
  writeFile(t.folder() / "t2.md", "T2\n");
  t.killWhileHeld("POST", "/api/v1/todolist", [&t](const RecordedRequest& r) { return t.service().create(r); },
                  [&t] { return t.service().creates == 1; }, flags);
  RunResult next = t.sync(flags);
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  // Each task once: neither is pulled back into the file it came from.
  EXPECT_EQ(next.out, "\nSync complete: 1 created, 1 adopted\n");
  EXPECT_EQ(t.service().creates, 2);
  EXPECT_EQ(t.service().size(), 2u);
  for (const char* title : {"T1", "T2"}) EXPECT_EQ(t.service().countTitled(title), 1u) << title;
  EXPECT_NE(readFile(t.folder() / "t1.md").find("\nid: " + kFirstTask + "\n"), std::string::npos);
  EXPECT_NE(readFile(t.folder() / "t2.md").find("\nid: aaaaaaaa-0000-4000-8000-000000000002\n"), std::string::npos);
}

// A folder without sync history that holds only a note file for a task on
// the service. Its first pass adds the note (`killed`: and is killed while
// the service holds the reply, so the next pass finds the note it added);
// the pass after has nothing to do, since the pull wrote the task as it is
// with the note.
void freshFolderAddsANote(LocalSyncFault& t, bool killed) {
  t.fake().setClockOffset(std::chrono::hours(2));
  const std::string id = t.service().add("Plan");
  const fs::path file = t.folder() / "Finding.md";
  writeFile(file, "---\ntask_id: " + id + "\n---\n\nAll good\n");
  if (killed) {
    t.killWhileHeld("POST", "/api/v1/todolist/" + id + "/notes",
                    [&t](const RecordedRequest& r) { return t.service().post(r); },
                    [&t, id] { return t.service().noteCount(id) == 1; });
  }
  RunResult first = t.sync();
  EXPECT_EQ(first.exitCode, 0) << testing::PrintToString(first);
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.out, "\nSync complete: 1 note added, 1 pulled\n");
  EXPECT_EQ(t.service().noteCount(id), 1u);
  EXPECT_NE(readFile(file).find("\nid: " + e2e::SyncService::noteID(1) + "\n"), std::string::npos) << readFile(file);
  RunResult idle = t.sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

// A new task file whose create reply was held when its pass was killed,
// then a `--full` pass, which sends nothing and so settles no creation: the
// task the killed pass made waits for the next pass that sends the file,
// which adopts it, rather than going to a file of its own, where no pass
// could adopt it any more. `colleague`: a colleague edits that task before
// the full pass and deletes it after it, so nothing proves it the user's
// and nothing like it is left to name: the next pass makes the task again,
// and the folder holds it once.
void lostCreateThenFullPass(LocalSyncFault& t, bool colleague) {
  ASSERT_EQ(t.sync().exitCode, 0);
  const fs::path file = t.folder() / "Mine.md";
  writeFile(file, "My new task\n");
  t.killWhileHeld("POST", "/api/v1/todolist", [&t](const RecordedRequest& r) { return t.service().create(r); },
                  [&t] { return t.service().creates == 1; });
  if (colleague) t.service().set(kFirstTask, "description", "My new task\ntheirs");
  auto taskFiles = [&t] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(t.folder())) {
      const std::string name = e.path().filename().string();
      if (name.ends_with(".md") && name != "QVSYNC.md") names.insert(name);
    }
    return names;
  };
  RunResult full = t.sync({"--full"});
  EXPECT_EQ(full.exitCode, 0) << testing::PrintToString(full);
  EXPECT_EQ(full.err, "");
  EXPECT_EQ(taskFiles(), std::set<std::string>{"Mine.md"});
  if (colleague) t.service().remove(kFirstTask);
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(next.out, colleague ? "\nSync complete: 1 created\n" : "\nSync complete: 1 adopted\n");
  EXPECT_EQ(t.service().creates, colleague ? 2 : 1);
  EXPECT_EQ(t.service().size(), 1u);
  const std::string mine = colleague ? "aaaaaaaa-0000-4000-8000-000000000002" : kFirstTask;
  EXPECT_NE(readFile(file).find("\nid: " + mine + "\n"), std::string::npos) << readFile(file);
  EXPECT_EQ(taskFiles(), std::set<std::string>{"Mine.md"});
}

// A time on the fake service's clock, written as the service writes one.
std::string serviceTime(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// Changes older than the query's look-back on the service's clock, which a
// first pass pulled: each later pass with nothing to do sends the one query,
// and its window opens after them, so none of them is downloaded again.
void idleAfterOldChanges(LocalSyncFault& t, std::chrono::milliseconds offset) {
  t.fake().setClockOffset(offset);
  const std::string changed = serviceTime(t.fake().now() - std::chrono::minutes(16));
  for (int i = 0; i < 3; ++i) t.service().add("Old " + std::to_string(i), "", nlohmann::json::array(), changed);
  ASSERT_EQ(t.sync().exitCode, 0);
  for (int pass = 0; pass < 2; ++pass) {
    t.fake().clearRequests();
    RunResult idle = t.sync();
    EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
    EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
    const auto sent = t.fake().requests();
    ASSERT_EQ(sent.size(), 1u);
    const std::string& body = sent[0].body;
    EXPECT_GE(body.substr(body.find('\'') + 1, 20), changed) << body;
  }
}

// A change query answered with a page that cannot be true: the pass ends
// with the error naming it, after at most one more page asked for.
struct RefusedPage {
  std::string reply, error;
};

void expectEachPageRefused(LocalSyncFault& t, std::initializer_list<RefusedPage> pages) {
  for (const auto& page : pages) {
    t.fake().on("POST", "/api/v1/todolist/query").replyJSON(200, page.reply);
    t.fake().clearRequests();
    e2e::expectFailure(t.sync(), page.error);
    EXPECT_LE(t.sentTo("POST", "/api/v1/todolist/query").size(), 2u);
  }
}

// A colleague's change that the service dates `lag` before anyone can read
// it: the pass that runs meanwhile does not see it, the next one pulls it,
// and the user's edit after that keeps their words.
void changeSeenLate(LocalSyncFault& t, std::chrono::seconds lag) {
  const std::string id = t.service().add("Late");
  ASSERT_EQ(t.sync().exitCode, 0);
  t.service().setUnseen(id, "description", "Their words", lag);
  ASSERT_EQ(t.sync().exitCode, 0);
  t.service().reveal();
  RunResult pulled = t.sync();
  EXPECT_EQ(pulled.exitCode, 0) << testing::PrintToString(pulled);
  const fs::path file = t.folder() / "Late.md";
  ASSERT_NE(readFile(file).find("\nTheir words"), std::string::npos) << readFile(file);
  writeFile(file, readFile(file) + "\nMy line\n");
  RunResult pushed = t.sync();
  EXPECT_EQ(pushed.exitCode, 0) << testing::PrintToString(pushed);
  EXPECT_EQ(t.service().task(id)["description"], "Their words\nMy line");
}

const std::string kPulledResource = "cccc3333-0000-4000-8000-000000000009";

// A pass killed after it put a colleague's change to "Plan" in place in
// Plan.md and before it recorded it: the pulled text refers to a file, whose
// download is held. Returns the task's id.
std::string pulledByAKilledPass(LocalSyncFault& t) {
  const std::string id = t.service().add("Plan");
  EXPECT_EQ(t.sync().exitCode, 0);
  t.service().set(id, "description", "![x](resource://" + kPulledResource + ")");
  t.service().edit(id, "Plan theirs");
  t.killWhileHeld("GET", "/files/" + kPulledResource + ".PNG",
                  [](const RecordedRequest&) { return testing_support::Reply::text(200, "bytes"); },
                  [&t] { return !t.sentTo("GET", "/files/").empty(); });
  EXPECT_NE(readFile(t.folder() / "Plan.md").find("title: Plan theirs\n"), std::string::npos);
  return id;
}

// The killed pull, then the user adds a line. Edited in place, the file is
// still the one the pass put there, so the line is pushed on top of the
// pulled version. Saved by rename, it is another file, which proves
// nothing: a conflict.
void pulledByAKilledPassThenEdited(LocalSyncFault& t, bool inPlace) {
  const std::string id = pulledByAKilledPass(t);
  const std::string resource = kPulledResource;
  const fs::path file = t.folder() / "Plan.md";
  const std::string pulled = readFile(file);
  if (inPlace) {
    std::ofstream(file, std::ios::app) << "\nMy line\n";
  } else {
    saveAtomically(file, pulled + "\nMy line\n");
  }
  RunResult next = t.sync();
  if (inPlace) {
    EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
    const std::string description = t.service().task(id)["description"];
    EXPECT_NE(description.find("resource://" + resource), std::string::npos) << description;
    EXPECT_TRUE(description.ends_with("\nMy line")) << description;
    EXPECT_EQ(t.service().task(id)["title"], "Plan theirs");
  } else {
    e2e::expectFailure(next, "1 conflicts detected. Use --keep-local or --keep-remote to resolve.", next.out);
    EXPECT_EQ(t.service().task(id)["description"], "![x](resource://" + resource + ")");
  }
}

// Something other than the journal under the pull journal's name: every
// pass fails at once, naming what to remove, and writes nothing through it.
void foreignPullJournal(LocalSyncFault& t, const std::function<void(const fs::path&)>& put, const std::string& what) {
  const std::string id = t.service().add("Plan");
  ASSERT_EQ(t.sync().exitCode, 0);
  const fs::path journal = t.folder() / ".qv-sync-pulling.jsonl";
  put(journal);
  t.service().edit(id, "Plan theirs");
  for (int pass = 0; pass < 2; ++pass) {
    e2e::expectFailure(t.sync(), "sync failed: " + journal.string() + " is " + what +
                                     ", where this folder's pull journal belongs: remove it");
  }
  EXPECT_NE(readFile(t.folder() / "Plan.md").find("title: Plan\n"), std::string::npos);
}

// How a create fails without the service making anything.
enum class LostCreate { ServerError, DroppedConnection, KilledThenDropped };

// What a colleague does after the user's create failed without effect.
enum class Colleague {
  // Makes their own "Weekly review", in other words, a second later.
  SameTitle,
  // The same, on a service that stamps a new task's two times with two
  // clock reads, so their task looks changed since it was made.
  SameTitleStampedTwice,
  // The same, then edits their words once a few seconds later.
  SameTitleEditedSoon,
  // Makes it a minute later, and changes it since.
  SameTitleMinuteLaterChanged,
  // Makes a task identical to what a title-only file sent, 90 s later.
  IdenticalLater,
  // The service sends no Date header: makes the same title in other words
  // 120 s later, stamped twice.
  SameTitleLaterWithoutDate,
  // The service sends no Date header: makes an identical task at once.
  IdenticalWithoutDate,
};

// A new task file whose create failed without effect; a colleague then
// makes a task like it. The next pass must create the user's task anew,
// leave the colleague's as it is and name it in a warning, whether or not
// the user edited the file meanwhile: nothing proves the colleague's task
// is the user's.
void createLostThenColleague(LocalSyncFault& t, LostCreate how, Colleague colleague, bool editedMeanwhile = false) {
  const bool identical = colleague == Colleague::IdenticalLater || colleague == Colleague::IdenticalWithoutDate;
  const bool withoutDate =
      colleague == Colleague::SameTitleLaterWithoutDate || colleague == Colleague::IdenticalWithoutDate;
  if (withoutDate) t.fake().setDateHeader(false);
  if (colleague == Colleague::SameTitleStampedTwice || colleague == Colleague::SameTitleLaterWithoutDate) {
    t.service().updateLag = std::chrono::milliseconds(3);
  }
  ASSERT_EQ(t.sync().exitCode, 0);
  const fs::path file = t.folder() / "Weekly review.md";
  const std::string body = identical ? "" : "My agenda\n";
  writeFile(file, "---\ntitle: Weekly review\n---\n" + body);
  const std::string create = "/api/v1/todolist";
  auto refuse = [](const RecordedRequest&) { return testing_support::Reply::json(500, R"({"message":"try later"})"); };
  if (how == LostCreate::ServerError) {
    t.fake().on("POST", create).respond(refuse);
    EXPECT_EQ(t.sync().exitCode, 1);
  } else if (how == LostCreate::DroppedConnection) {
    t.fake().on("POST", create).respond(refuse);
    testing_support::ReplyDropper dropper(
        t.fake().url(), [&](std::string_view method, std::string_view target) { return method == "POST" && target == create; },
        testing_support::ReplyDropper::When::AnyConnection);
    EXPECT_EQ(t.syncVia(dropper.url()).exitCode, 1);
    ASSERT_EQ(dropper.dropped(), 1);
  } else {
    t.killWhileHeld("POST", create, refuse, [&t, create] { return !t.fake().requestsFor("POST", create).empty(); });
  }
  ASSERT_EQ(t.service().creates, 0);
  t.fake().on("POST", create).respond([&t](const RecordedRequest& r) { return t.service().create(r); });
  // The colleague's task, dated on the service's clock as a test input.
  auto later = [&](std::chrono::seconds by) { t.fake().setClockOffset(by); };
  RecordedRequest theirs;
  theirs.body = identical ? R"({"title":"Weekly review"})" : R"({"title":"Weekly review","description":"Their agenda"})";
  switch (colleague) {
    case Colleague::SameTitle:
    case Colleague::SameTitleStampedTwice:
    case Colleague::IdenticalWithoutDate: later(std::chrono::seconds(1)); break;
    case Colleague::SameTitleEditedSoon:
      later(std::chrono::seconds(1));
      theirs.body = R"({"title":"Weekly review","description":"Their draft"})";
      break;
    case Colleague::SameTitleMinuteLaterChanged: later(std::chrono::seconds(60)); break;
    case Colleague::IdenticalLater: later(std::chrono::seconds(90)); break;
    case Colleague::SameTitleLaterWithoutDate: later(std::chrono::seconds(120)); break;
  }
  t.service().create(theirs);
  if (colleague == Colleague::SameTitleEditedSoon) {
    later(std::chrono::seconds(4));
    t.service().set(kFirstTask, "description", "Their agenda");
  } else if (colleague == Colleague::SameTitleMinuteLaterChanged) {
    later(std::chrono::seconds(61));
    t.service().set(kFirstTask, "description", "Their agenda");
  }
  const std::string mine = identical ? "" : editedMeanwhile ? "My agenda, revised" : "My agenda";
  if (editedMeanwhile) writeFile(file, "---\ntitle: Weekly review\n---\n" + mine + "\n");

  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  ASSERT_EQ(t.service().size(), 2u);
  EXPECT_EQ(t.service().task(kFirstTask)["description"], identical ? "" : "Their agenda");
  const std::string second = "aaaaaaaa-0000-4000-8000-000000000002";
  EXPECT_EQ(t.service().task(second)["description"], mine);
  EXPECT_NE(readFile(file).find("\nid: " + second + "\n"), std::string::npos) << readFile(file);
  EXPECT_NE(next.out.find("1 created"), std::string::npos) << next.out;
  EXPECT_EQ(next.out.find("adopted"), std::string::npos) << next.out;
  EXPECT_EQ(next.err, madeBeside("Weekly review.md", "Weekly review", kFirstTask));
}

// Plan.md retitled "Plan mine", sent by a pass killed while the service,
// which applied the update, held its reply; the task's id.
std::string updateKilledWhileHeld(LocalSyncFault& t) {
  const std::string id = t.service().add("Plan");
  EXPECT_EQ(t.sync().exitCode, 0);
  writeFile(t.folder() / "Plan.md", "---\nid: " + id + "\ntitle: Plan mine\nstatus: todo\n---\n");
  t.killWhileHeld("POST", "/api/v1/todolist/" + id, [&t](const RecordedRequest& r) { return t.service().post(r); },
                  [&t, id] { return t.service().task(id)["title"] == "Plan mine"; });
  return id;
}

// An update of the title applied by the service, its reply held while the
// pass is killed; a colleague then writes a description, which the update
// did not send. The service's version holds what was sent but is not the
// task as the file held it: the description is pulled, or, when the user
// edited the file again, met as a conflict.
void lostUpdateThenColleaguesDescription(LocalSyncFault& t, bool editedAgain) {
  const std::string id = updateKilledWhileHeld(t);
  const fs::path file = t.folder() / "Plan.md";
  t.fake().setClockOffset(std::chrono::seconds(3));
  t.service().set(id, "description", "Their notes");
  if (editedAgain) writeFile(file, "---\nid: " + id + "\ntitle: Plan mine again\nstatus: todo\n---\n");
  RunResult next = t.sync();
  if (editedAgain) {
    e2e::expectFailure(next, "1 conflicts detected. Use --keep-local or --keep-remote to resolve.", next.out);
    EXPECT_EQ(t.service().task(id)["title"], "Plan mine");
    EXPECT_NE(readFile(file).find("title: Plan mine again\n"), std::string::npos) << readFile(file);
    return;
  }
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  const std::string text = readFile(file);
  EXPECT_NE(text.find("title: Plan mine\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\nTheir notes")) << text;
  EXPECT_EQ(t.service().task(id)["description"], "Their notes");
}

// A change whose reply is dropped while the pass goes on; a colleague then
// appends a line to what it sent (the task's description, or a note). The
// next pass pulls the line, with or without --keep-local (the watch mode's
// default), and the service keeps it.
void droppedReplyThenColleaguesLine(LocalSyncFault& t, bool note, const std::vector<std::string>& flags) {
  const std::string noteID = e2e::SyncService::noteID(1);
  const std::string id = t.service().add(
      "Plan", "line one",
      note ? nlohmann::json::array({{{"id", noteID},
                                     {"content", "Findings"},
                                     {"created_at", "2025-01-01T09:30:00Z"},
                                     {"updated_at", "2025-01-01T09:30:00Z"}}})
           : nlohmann::json::array());
  ASSERT_EQ(t.sync().exitCode, 0);
  const fs::path file = t.folder() / (note ? "Plan-Findings.md" : "Plan.md");
  const std::string head = note ? "---\nid: " + noteID + "\ntask_id: " + id + "\n---\n\n"
                                : "---\nid: " + id + "\ntitle: Plan\nstatus: todo\n---\n\n";
  const std::string mine = note ? "Findings\nmine" : "line one\nmine";
  writeFile(file, head + mine + "\n");
  const std::string target = "/api/v1/todolist/" + id + (note ? "/notes/" + noteID : "");
  {
    testing_support::ReplyDropper dropper(t.fake().url(), [&](std::string_view method, std::string_view sent) {
      return method == "POST" && sent == target;
    }, testing_support::ReplyDropper::When::AnyConnection);
    RunResult dropped = t.syncVia(dropper.url());
    EXPECT_EQ(dropped.exitCode, 0) << testing::PrintToString(dropped);
    EXPECT_EQ(dropped.err, "");
    ASSERT_EQ(dropper.dropped(), 1);
  }
  auto held = [&] {
    auto task = t.service().task(id);
    return (note ? task["notes"][0]["content"] : task["description"]).get<std::string>();
  };
  ASSERT_EQ(held(), mine);
  t.fake().setClockOffset(std::chrono::seconds(3));
  const std::string theirs = mine + "\ntheirs";
  if (note) {
    t.service().setNote(id, 0, theirs);
  } else {
    t.service().set(id, "description", theirs);
  }
  RunResult next = t.sync(flags);
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(held(), theirs);
  const std::string text = readFile(file);
  EXPECT_TRUE(text.ends_with("\n" + theirs)) << text;
}

// A folder's files as only this program may have them: a frontmatter is read
// whole or not at all, the folder's own files are regular files, and a
// watch loop ends as its user asks.

// A frontmatter line of a pulled file made unreadable: the line as pulled,
// the line the user leaves, and why the pass says the file waits ("" when
// the YAML reader's own words say it).
struct Damage {
  std::string from, to, why;
};

// Synced tasks whose files each get an unreadable frontmatter line and a
// line of the user's in the body while a colleague retitles them: the pass
// says why each file waits, keeps it byte for byte, and pulls nothing.
void unreadableFrontmatterKeepsEveryFile(LocalSyncFault& t, const std::vector<Damage>& damages) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < std::size(damages); ++i) ids.push_back(t.service().add(fmt::format("Standup {}", i)));
  ASSERT_EQ(t.sync().exitCode, 0);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < std::size(damages); ++i) {
    const fs::path file = t.folder() / fmt::format("Standup-{}.md", i);
    std::string text = readFile(file);
    ASSERT_NE(text.find(damages[i].from), std::string::npos) << text;
    text.replace(text.find(damages[i].from), damages[i].from.size(), damages[i].to);
    text += "My line\n";
    writeFile(file, text);
    texts.push_back(text);
    t.service().edit(ids[i], fmt::format("Standup {} theirs", i));
  }
  for (int pass = 0; pass < 2; ++pass) {
    RunResult result = t.sync();
    EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
    EXPECT_EQ(result.out, damages.size() == 1 ? std::string("\nSync incomplete: 1 file refused\n")
                                              : fmt::format("\nSync incomplete: {} files refused\n", damages.size()));
    for (std::size_t i = 0; i < std::size(damages); ++i) {
      const std::string name = fmt::format("Standup-{}.md", i);
      SCOPED_TRACE(damages[i].to);
      EXPECT_EQ(readFile(t.folder() / name), texts[i]);
      EXPECT_NE(result.err.find("Warning: skipping " + name + ": " + damages[i].why), std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find(fmt::format("Warning: Standup {} theirs changed on the service; the change waits "
                                            "until the frontmatter of {} can be read again\n",
                                            i, name)),
                std::string::npos)
          << result.err;
      EXPECT_EQ(t.service().task(ids[i])["title"], fmt::format("Standup {} theirs", i));
    }
  }
}

// Puts a socket's file at `path`, bound through the folder's descriptor so
// that no folder's path is too long for a socket's address.
void putSocket(const fs::path& path) {
  const int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  const std::string name = "/proc/self/fd/" + std::to_string(dir) + "/" + path.filename().string();
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  ASSERT_LT(name.size(), sizeof address.sun_path);
  std::copy(name.begin(), name.end(), address.sun_path);
  EXPECT_EQ(::bind(sock, reinterpret_cast<const struct sockaddr*>(&address), sizeof address), 0) << name;
  ::close(sock);
  ::close(dir);
  ASSERT_TRUE(fs::is_socket(path));
}

// Something other than the folder's own file under the name of `own` (the
// lock, the sync state, the metadata, the guide): a link, a folder, a pipe
// or a socket. Every pass fails at once, naming what to remove, and nothing
// is made, read or written through it.
void foreignOwnFile(LocalSyncFault& t, const std::string& own, const std::string& role, const std::string& prefix) {
  const std::string id = t.service().add("Plan");
  ASSERT_EQ(t.sync().exitCode, 0);
  const fs::path path = t.folder() / own;
  const fs::path outside = t.folder().parent_path() / "outside";
  struct Put {
    std::string what;
    std::function<void()> put;
  };
  const Put puts[] = {
      {"a symbolic link", [&] { fs::create_symlink(outside, path); }},
      {"a directory", [&] { fs::create_directory(path); }},
      {"not a regular file", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
      {"not a regular file", [&] { putSocket(path); }},
  };
  t.service().edit(id, "Plan theirs");
  for (const auto& p : puts) {
    SCOPED_TRACE(p.what);
    fs::remove_all(path);
    p.put();
    for (int pass = 0; pass < 2; ++pass) {
      e2e::expectFailure(t.sync(),
                         prefix + path.string() + " is " + p.what + ", where this folder's " + role + " belongs: remove it");
    }
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_NE(readFile(t.folder() / "Plan.md").find("title: Plan\n"), std::string::npos);
  }
}

// Whether a signal sent to the process was taken by it, so that one sent
// after it is not merged into it while both are pending.
bool signalTaken(pid_t pid, int sig) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long bit = 1ULL << (sig - 1);
  bool pending = false;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("ShdPnd:") || line.starts_with("SigPnd:")) {
      pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
    }
  }
  return !pending;
}

// A watch loop whose first pass creates a task for a new file and waits on
// the reply, which the service holds until the test lets it go (at the
// latest when this object goes).
class HeldWatch {
 public:
  explicit HeldWatch(LocalSyncFault& t) {
    writeFile(t.folder() / "Mine.md", "My new task\n");
    auto release = release_;
    auto answered = answered_;
    t.fake().on("POST", "/api/v1/todolist").respond([&t, release, answered](const RecordedRequest& r) {
      eventually([&] { return release->load(); });
      auto reply = t.service().create(r);
      answered->store(true);
      return reply;
    });
    testing_support::RunOptions options;
    options.env = {{"QV_API_URL", t.fake().url()}, {"QV_API_KEY", "test-key"}};
    watch_.emplace(std::vector<std::string>{"local-sync", "--watch", t.folder().string()}, options);
    EXPECT_TRUE(eventually([&] { return !t.fake().requestsFor("POST", "/api/v1/todolist").empty(); }))
        << watch_->out() << watch_->err();
  }
  // The held request is answered before the service goes.
  ~HeldWatch() {
    release();
    eventually([&] { return answered_->load(); });
  }
  HeldWatch(const HeldWatch&) = delete;
  HeldWatch& operator=(const HeldWatch&) = delete;

  BackgroundQv& watch() { return *watch_; }
  // Sends the signal and waits until the process took it.
  void send(int sig) {
    watch_->signal(sig);
    EXPECT_TRUE(eventually([&] { return signalTaken(watch_->pid(), sig); }));
  }
  bool held() const { return !release_->load(); }
  void release() { release_->store(true); }

 private:
  std::shared_ptr<std::atomic<bool>> release_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> answered_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<BackgroundQv> watch_;
};

// A watch pass that waits on the service ends at once when the user asks
// again, or sends SIGQUIT, while the reply is still held.
void watchEndsAtOnce(LocalSyncFault& t, std::initializer_list<int> signals) {
  // SIGQUIT's usual meaning includes a core file, which a test has no use for.
  struct rlimit noCore {0, 0};
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &noCore), 0);
  HeldWatch held(t);
  for (int sig : signals) held.send(sig);
  RunResult ended = held.watch().wait();
  EXPECT_TRUE(held.held());
  EXPECT_EQ(ended.signal, *(signals.end() - 1)) << testing::PrintToString(ended);
}

// Deadlines typed into synced files, a date alone and a whole time with an
// offset, and one deleted: the typed ones go out with the update (the date
// as that day's midnight in UTC, the time as written), and the service's
// version, which spells them its own way, is the echo: not pulled, and no
// conflict with the next body edit, which sends no deadline again. The
// deleted one stays on the service, said as a field qv never clears.
void typedDeadlineIsSent(LocalSyncFault& t) {
  const std::string alpha = t.service().add("Alpha", "Alpha words");
  const std::string beta = t.service().add("Beta", "Beta words");
  const std::string gamma = t.service().add("Gamma", "Gamma words");
  t.service().set(gamma, "deadline", "2026-04-01T15:00:00Z");
  ASSERT_EQ(t.sync().exitCode, 0);
  struct Typed {
    std::string id, file, from, to, sent;
  };
  const Typed typed[] = {
      {alpha, "Alpha.md", "status: todo\n", "deadline: 2026-03-01\nstatus: todo\n", "2026-03-01T00:00:00Z"},
      {beta, "Beta.md", "status: todo\n", "deadline: \"2026-03-01T09:00:00+02:00\"\nstatus: todo\n",
       "2026-03-01T09:00:00+02:00"},
      {gamma, "Gamma.md", "deadline: \"2026-04-01\"\n", "", ""},
  };
  auto edit = [&](const std::string& file, const std::string& line) {
    writeFile(t.folder() / file, readFile(t.folder() / file) + line);
    return readFile(t.folder() / file);
  };
  std::map<std::string, std::string> texts;
  for (const auto& d : typed) {
    std::string text = readFile(t.folder() / d.file);
    ASSERT_NE(text.find(d.from), std::string::npos) << text;
    text.replace(text.find(d.from), d.from.size(), d.to);
    writeFile(t.folder() / d.file, text);
    texts[d.file] = edit(d.file, "\nMy line\n");
  }
  // A new file's deadline goes in an update right after its creation.
  writeFile(t.folder() / "Delta.md", "---\ntitle: Delta\ndeadline: 2026-05-01T12:00:00+02:00\n---\n\nDelta words\n");
  t.fake().clearRequests();
  RunResult pushed = t.sync();
  EXPECT_EQ(pushed.exitCode, 0) << testing::PrintToString(pushed);
  EXPECT_EQ(pushed.out, "\nSync complete: 1 created, 3 pushed\n");
  EXPECT_EQ(pushed.err, "Warning: Gamma.md has no deadline; the service keeps its deadline, which qv never clears\n");
  for (const auto& d : typed) {
    SCOPED_TRACE(d.file);
    auto updates = t.sentTo("POST", "/api/v1/todolist/" + d.id);
    ASSERT_EQ(updates.size(), 1u);
    auto body = nlohmann::json::parse(updates[0].body);
    if (d.sent.empty()) {
      EXPECT_FALSE(body.contains("deadline")) << updates[0].body;
    } else {
      EXPECT_EQ(body["deadline"], d.sent) << updates[0].body;
    }
    EXPECT_EQ(readFile(t.folder() / d.file), texts[d.file]);
  }
  EXPECT_EQ(t.service().task(alpha)["deadline"], "2026-03-01T00:00:00.000Z");
  EXPECT_EQ(t.service().task(beta)["deadline"], "2026-03-01T07:00:00.000Z");
  EXPECT_EQ(t.service().task(gamma)["deadline"], "2026-04-01T15:00:00Z");
  // Made after the three synced tasks.
  const std::string delta = "aaaaaaaa-0000-4000-8000-000000000004";
  auto deltaSent = t.sentTo("POST", "/api/v1/todolist/" + delta);
  ASSERT_EQ(deltaSent.size(), 1u);
  EXPECT_EQ(deltaSent[0].body, R"({"deadline":"2026-05-01T12:00:00+02:00"})");
  EXPECT_EQ(t.service().task(delta)["deadline"], "2026-05-01T10:00:00.000Z");
  texts["Delta.md"] = readFile(t.folder() / "Delta.md");
  EXPECT_NE(texts["Delta.md"].find("\ndeadline: \"2026-05-01\"\nid: " + delta + "\n"), std::string::npos)
      << texts["Delta.md"];

  // The service's versions are this client's own: nothing is pulled over
  // the typed lines.
  RunResult idle = t.sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(idle.err, "");
  for (const auto& [file, text] : texts) EXPECT_EQ(readFile(t.folder() / file), text) << file;

  // The next body edit is no conflict, and sends no deadline again.
  for (const auto& d : typed) texts[d.file] = edit(d.file, "Another line\n");
  t.fake().clearRequests();
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.out, "\nSync complete: 3 pushed\n");
  for (const auto& d : typed) {
    SCOPED_TRACE(d.file);
    auto updates = t.sentTo("POST", "/api/v1/todolist/" + d.id);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_FALSE(nlohmann::json::parse(updates[0].body).contains("deadline")) << updates[0].body;
    EXPECT_EQ(readFile(t.folder() / d.file), texts[d.file]);
    EXPECT_TRUE(t.service().task(d.id)["description"].get<std::string>().ends_with("My line\nAnother line"));
  }
  EXPECT_EQ(t.service().task(beta)["deadline"], "2026-03-01T07:00:00.000Z");
}

// A task "Task" with one note "Findings" made on the service earlier; its id.
std::string taskWithANote(LocalSyncFault& t, const std::string& description, const std::string& note) {
  return t.service().add("Task", description,
                         nlohmann::json::array({{{"id", note},
                                                 {"content", "Findings"},
                                                 {"created_at", "2025-01-01T09:30:00Z"},
                                                 {"updated_at", "2025-01-01T09:30:00Z"}}}));
}

// A task with a note, first pulled; on a service that stamps a note and its
// task with two reads of its clock, the user edits the note file (or adds a
// new note file) and the pass sends it. The note is this client's own: the
// next pass has nothing to do and writes nothing, or, when the user added a
// line to the task's body meanwhile, pushes it, with no conflict.
void notePushedThen(LocalSyncFault& t, bool newNote, bool bodyEdited) {
  // Apart from the ids the fake service gives out.
  const std::string note = e2e::SyncService::noteID(99);
  const std::string id = taskWithANote(t, "Words", note);
  ASSERT_EQ(t.sync().exitCode, 0);
  t.service().noteTaskLag = std::chrono::microseconds(7);
  if (newNote) {
    writeFile(t.folder() / "More.md", "---\ntask_id: " + id + "\n---\n\nMore findings\n");
  } else {
    writeFile(t.folder() / "Task-Findings.md",
              "---\nid: " + note + "\ntask_id: " + id + "\n---\n\nFindings, revised\n");
  }
  RunResult pushed = t.sync();
  ASSERT_EQ(pushed.exitCode, 0) << testing::PrintToString(pushed);
  ASSERT_EQ(t.service().noteCount(id), newNote ? 2u : 1u);
  const fs::path file = t.folder() / "Task.md";
  if (bodyEdited) {
    writeFile(file, readFile(file) + "\nA line of mine\n");
    RunResult next = t.sync();
    EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
    EXPECT_EQ(next.err, "");
    EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
    EXPECT_EQ(t.service().task(id)["description"], "Words\nA line of mine");
    EXPECT_TRUE(readFile(file).ends_with("Words\nA line of mine\n")) << readFile(file);
    return;
  }
  // The files the user reads: the sync's own records may move.
  auto shown = [&t] {
    auto files = snapshot(t.folder());
    files.erase(".qv-sync-meta.json");
    files.erase(".qv-sync-state.json");
    return files;
  };
  const auto before = shown();
  RunResult idle = t.sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(shown(), before);
}

// On a service that keeps its times to the whole second, with every change
// below in one second: the last version this client knows of "Plan" (its
// own push, or a pull) and a colleague's line then carry the same stamp. The
// line is pulled, and the user's next edit keeps it on the service.
void colleagueInTheSameSecond(LocalSyncFault& t, bool afterPush) {
  const std::string second = t.service().wholeSecondNow();
  t.service().stampEveryChangeAt(second);
  const std::string id = t.service().add("Plan", "Ours", nlohmann::json::array(), second);
  ASSERT_EQ(t.sync().exitCode, 0);
  const fs::path file = t.folder() / "Plan.md";
  auto retitle = [&](const std::string& title) {
    std::string text = readFile(file);
    const auto at = text.find("\ntitle: ") + 8;
    text.replace(at, text.find('\n', at) - at, title);
    writeFile(file, text);
  };
  if (afterPush) {
    retitle("Plan mine");
    ASSERT_EQ(t.sync().exitCode, 0);
    ASSERT_EQ(t.service().task(id)["title"], "Plan mine");
  }
  t.service().set(id, "description", "Ours\nTheirs");
  RunResult pulled = t.sync();
  EXPECT_EQ(pulled.exitCode, 0) << testing::PrintToString(pulled);
  EXPECT_EQ(pulled.out, "\nSync complete: 1 pulled\n");
  EXPECT_TRUE(readFile(file).ends_with("\nOurs\nTheirs")) << readFile(file);
  retitle("Plan again");
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(t.service().task(id)["title"], "Plan again");
  EXPECT_EQ(t.service().task(id)["description"], "Ours\nTheirs");
}

// On a service that keeps its times to the whole second, a first pull of a
// hundred tasks records its checkpoint at the second of the last of them and
// is killed while a download it asked for is held. In that second a
// colleague adds a line to the first task, and the pull is resumed an hour
// later, past the look-back of every later pass: the resumed pull writes the
// line, and the user's next edit of that task keeps it on the service.
void colleagueInTheSecondOfTheCheckpoint(LocalSyncFault& t) {
  const std::string second = serviceTime(t.fake().now() - std::chrono::hours(1));
  t.service().stampEveryChangeAt(second);
  const std::string resource = kPulledResource;
  std::vector<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    const std::string stamp = serviceTime(t.fake().now() - std::chrono::hours(1) - std::chrono::seconds(99 - i));
    ids.push_back(t.service().add(fmt::format("Task {:03}", i), i == 99 ? "![x](resource://" + resource + ")" : "Ours",
                                  nlohmann::json::array(), i == 99 ? second : stamp));
  }
  t.killWhileHeld("GET", "/files/" + resource + ".PNG",
                  [](const RecordedRequest&) { return testing_support::Reply::text(200, "bytes"); },
                  [&t] { return !t.sentTo("GET", "/files/").empty(); });
  ASSERT_EQ(metadata(t.folder())["lastCheckpointTime"], second);
  t.service().set(ids[0], "description", "Ours\nTheirs");
  RunResult resumed = t.sync();
  EXPECT_EQ(resumed.exitCode, 0) << testing::PrintToString(resumed);
  // The other tasks hold what the killed pull wrote: still passed over, and
  // the download it did not finish is made.
  EXPECT_EQ(resumed.out, "\nSync complete: 1 pulled, 1 resources\n");
  const fs::path file = t.folder() / "Task-000.md";
  EXPECT_TRUE(readFile(file).ends_with("\nOurs\nTheirs")) << readFile(file);
  std::string text = readFile(file);
  const auto at = text.find("\ntitle: ") + 8;
  text.replace(at, text.find('\n', at) - at, "Task mine");
  writeFile(file, text);
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(t.service().task(ids[0])["title"], "Task mine");
  EXPECT_EQ(t.service().task(ids[0])["description"], "Ours\nTheirs");
}

// What the service's Alpha holds beside what its files show, and what the
// user did to its task file before the note pass.
enum class ServiceText {
  DescriptionEndsInALineFeed,
  DescriptionEndsInALineFeedStampedTwice,
  AnotherNoteEndsInALineFeed,
  StatusTheFilesNormalise,
  DeadlineTypedInTheFile,
  TagsTheUserEmptied,
};

const std::string kAlphaNote = e2e::SyncService::noteID(99);

// Alpha with the note "Findings" on the service, pulled; then `text` set up
// on the service or typed into Alpha.md (and pushed). Returns Alpha's id.
std::string alphaPulled(LocalSyncFault& t, ServiceText text) {
  const bool feed = text == ServiceText::DescriptionEndsInALineFeed ||
                    text == ServiceText::DescriptionEndsInALineFeedStampedTwice;
  nlohmann::json notes = nlohmann::json::array({{{"id", kAlphaNote},
                                                 {"content", "Findings"},
                                                 {"created_at", "2025-01-01T09:30:00Z"},
                                                 {"updated_at", "2025-01-01T09:30:00Z"}}});
  if (text == ServiceText::AnotherNoteEndsInALineFeed) {
    notes.push_back({{"id", e2e::SyncService::noteID(98)},
                     {"content", "Other\n"},
                     {"created_at", "2025-01-01T09:30:00Z"},
                     {"updated_at", "2025-01-01T09:30:00Z"}});
  }
  const std::string id = t.service().add("Alpha", feed ? "v0\n" : "v0", notes);
  if (text == ServiceText::StatusTheFilesNormalise) t.service().set(id, "status", "completed");
  if (text == ServiceText::TagsTheUserEmptied) t.service().set(id, "tags", nlohmann::json::array({"x"}));
  if (text == ServiceText::DescriptionEndsInALineFeedStampedTwice) {
    t.service().noteTaskLag = std::chrono::microseconds(7);
  }
  EXPECT_EQ(t.sync().exitCode, 0);
  const fs::path file = t.folder() / "Alpha.md";
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string body = readFile(file);
    const auto at = body.find(from);
    EXPECT_NE(at, std::string::npos) << body;
    if (at != std::string::npos) body.replace(at, from.size(), to);
    writeFile(file, body);
    RunResult pushed = t.sync();
    EXPECT_EQ(pushed.exitCode, 0) << testing::PrintToString(pushed);
  };
  if (text == ServiceText::DeadlineTypedInTheFile) edited("\ntitle: Alpha\n", "\ntitle: Alpha\ndeadline: 2030-05-01\n");
  if (text == ServiceText::TagsTheUserEmptied) edited("tags:\n    - x\n", "");
  return id;
}

// The note file of Alpha with `body`, as the user saves it.
void saveAlphaNote(LocalSyncFault& t, const std::string& id, const std::string& body) {
  writeFile(t.folder() / "Alpha-Findings.md", "---\nid: " + kAlphaNote + "\ntask_id: " + id + "\n---\n\n" + body + "\n");
}

// A line the user adds to Alpha.md's body after the note was pushed: the
// next pass pushes it, without a conflict, and then has nothing to do.
void bodyLinePushedAfterTheNote(LocalSyncFault& t, const std::string& id, const std::string& said = "") {
  const fs::path file = t.folder() / "Alpha.md";
  writeFile(file, readFile(file) + "\nA line of mine\n");
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, said);
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  const std::string description = t.service().task(id)["description"];
  EXPECT_TRUE(description.ends_with("\nA line of mine")) << description;
  RunResult idle = t.sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

// A note of Alpha edited and pushed, on a service whose text the files show
// otherwise: the service's next version is this client's own, so the next
// pass has nothing to do, or pushes a line the user added to the body.
void notePushedOverServiceText(LocalSyncFault& t, ServiceText text, bool bodyEdited = true) {
  const std::string id = alphaPulled(t, text);
  saveAlphaNote(t, id, "Findings\nmore");
  RunResult pushed = t.sync();
  ASSERT_EQ(pushed.exitCode, 0) << testing::PrintToString(pushed);
  ASSERT_EQ(pushed.out, "\nSync complete: 1 pushed\n");
  ASSERT_EQ(t.service().task(id)["notes"][0]["content"], "Findings\nmore");
  if (!bodyEdited) {
    const std::string note = readFile(t.folder() / "Alpha-Findings.md");
    RunResult idle = t.sync();
    EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
    EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
    EXPECT_EQ(readFile(t.folder() / "Alpha-Findings.md"), note);
    return;
  }
  // Emptied tags are said at every push of the task file: the service keeps
  // them.
  bodyLinePushedAfterTheNote(t, id, text == ServiceText::TagsTheUserEmptied
                                        ? "Warning: Alpha.md has no tags; the service keeps its tags, which qv never "
                                          "clears\n"
                                        : "");
}

// The service holds the reply to Alpha's note update while the user adds a
// line to Alpha.md: the pass records what it sent, not the file it would
// read after the reply, and the next pass pushes the line.
void bodyEditedWhileTheNoteReplyIsHeld(LocalSyncFault& t, bool stampedTwice) {
  const std::string id = alphaPulled(t, stampedTwice ? ServiceText::DescriptionEndsInALineFeedStampedTwice
                                                     : ServiceText::DescriptionEndsInALineFeed);
  saveAlphaNote(t, id, "Findings\nmore");
  const std::string update = "/api/v1/todolist/" + id + "/notes/" + kAlphaNote;
  auto held = t.fake().on("POST", update).respond([&t](const RecordedRequest& r) { return t.service().post(r); }).hold();
  BackgroundQv pass = t.start();
  const bool sent = eventually([&] { return !t.fake().requestsFor("POST", update).empty(); });
  const fs::path file = t.folder() / "Alpha.md";
  writeFile(file, readFile(file) + "\nA line of mine\n");
  held.release();
  RunResult ended = pass.wait();
  ASSERT_TRUE(sent) << testing::PrintToString(ended);
  ASSERT_EQ(ended.exitCode, 0) << testing::PrintToString(ended);
  ASSERT_EQ(t.service().task(id)["notes"][0]["content"], "Findings\nmore");
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  const std::string description = t.service().task(id)["description"];
  EXPECT_TRUE(description.ends_with("\nA line of mine")) << description;
}

// A new note file of Alpha whose create the service carried out while its
// reply was lost (dropped, or held while the pass was killed); then a line
// in Alpha.md's body. The next pass binds the note to its file, makes no
// second one, and pushes the line without a conflict.
void noteCreateLostThenBodyEdited(LocalSyncFault& t, bool killed) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  writeFile(t.folder() / "More.md", "---\ntask_id: " + id + "\n---\n\nMore findings\n");
  const std::string add = "/api/v1/todolist/" + id + "/notes";
  if (killed) {
    t.killWhileHeld("POST", add, [&t](const RecordedRequest& r) { return t.service().post(r); },
                    [&t, id] { return t.service().noteCount(id) == 2; });
  } else {
    testing_support::ReplyDropper dropper(t.fake().url(), [&](std::string_view method, std::string_view target) {
      return method == "POST" && target == add;
    }, testing_support::ReplyDropper::When::AnyConnection);
    (void)t.syncVia(dropper.url());
    ASSERT_EQ(dropper.dropped(), 1);
  }
  ASSERT_EQ(t.service().noteCount(id), 2u);
  const fs::path file = t.folder() / "Alpha.md";
  writeFile(file, readFile(file) + "\nA line of mine\n");
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(t.service().noteCount(id), 2u);
  const std::string description = t.service().task(id)["description"];
  EXPECT_TRUE(description.ends_with("\nA line of mine")) << description;
  const std::string more = readFile(t.folder() / "More.md");
  EXPECT_NE(more.find("\nid: " + e2e::SyncService::noteID(1) + "\n"), std::string::npos) << more;
  RunResult idle = t.sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

// Two passes in a row killed while the service, which applied their note
// updates, held the replies; the second journals its update over the first
// one's entry, after its analysis (or with none, pushing only). Each entry
// is settled against the service first, so a line the user then adds to the
// body is pushed without a conflict.
void pendingUpdateReplacedByALaterPass(LocalSyncFault& t, bool pushOnly) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  const std::string update = "/api/v1/todolist/" + id + "/notes/" + kAlphaNote;
  bool second = false;
  for (const std::string words : {"Findings\nmore", "Findings\nmore\nand more"}) {
    saveAlphaNote(t, id, words);
    t.killWhileHeld("POST", update, [&t](const RecordedRequest& r) { return t.service().post(r); },
                    [&t, id, words] { return t.service().task(id)["notes"][0]["content"] == words; },
                    second && pushOnly ? std::vector<std::string>{"--push"} : std::vector<std::string>{});
    if (testing::Test::HasFatalFailure()) return;
    second = true;
  }
  bodyLinePushedAfterTheNote(t, id);
  EXPECT_EQ(t.service().task(id)["notes"][0]["content"], "Findings\nmore\nand more");
}

// What the last release recorded of a task after it pushed the task's notes
// alone: the task as its files showed it, each part digested (title, body,
// status as push spells it, tags, the deadline's day, then each note's id
// and content), framed behind the word that kept this form apart.
std::string lastReleaseFilesDigest(const std::string& title, const std::string& body, const std::string& status,
                                   const std::map<std::string, std::string>& notes) {
  std::string framed = "view:";
  for (const std::string* part : {&title, &body, &status}) framed += qvsync::ContentDigest(*part);
  framed += qvsync::TagsDigest({});
  framed += qvsync::ContentDigest("");
  for (const auto& [id, content] : notes) {
    framed += fmt::format("{}:{}{}", id.size(), id, qvsync::ContentDigest(content));
  }
  return qvsync::ContentDigest(framed);
}

// What the user does in a folder the last release synced.
enum class AfterUpgrade { BodyLine, NoteLine, ColleaguesEditAndBodyLine };

// Alpha ("v0", or "v0" and a line feed, which its file cannot show) with the
// note "Findings", pulled; then the note edited and pushed, and the state
// put back as the last release left it after that push: no version, and
// Alpha recorded as its files showed it. `late`: that pass ran 20 minutes
// after the note went out, so the service's clock reads 20 minutes later
// from then on, as the pass measured it, and Alpha's change falls before the
// next pass's look-back. Then the user acts: nothing the last release would
// have met as a conflict is one, and the record takes this release's form.
void lastReleaseNotePushThen(LocalSyncFault& t, AfterUpgrade then, bool late, bool lineFeed = false) {
  const std::string id = t.service().add("Alpha", lineFeed ? "v0\n" : "v0",
                                         nlohmann::json::array({{{"id", kAlphaNote},
                                                                 {"content", "Findings"},
                                                                 {"created_at", "2025-01-01T09:30:00Z"},
                                                                 {"updated_at", "2025-01-01T09:30:00Z"}}}));
  ASSERT_EQ(t.sync().exitCode, 0);
  saveAlphaNote(t, id, "Findings\nmore");
  RunResult pushed = t.sync();
  ASSERT_EQ(pushed.out, "\nSync complete: 1 pushed\n") << testing::PrintToString(pushed);
  const fs::path statePath = t.folder() / ".qv-sync-state.json";
  auto state = nlohmann::json::parse(readFile(statePath));
  state.erase("version");
  state["tasks"][id][1] = lastReleaseFilesDigest("Alpha", "v0", "todo", {{kAlphaNote, "Findings\nmore"}});
  if (late) {
    t.fake().setClockOffset(std::chrono::minutes(20));
    state["clockOffsetMillis"] = 20 * 60 * 1000;
  }
  writeFile(statePath, state.dump());

  const fs::path file = t.folder() / "Alpha.md";
  if (then == AfterUpgrade::NoteLine) {
    saveAlphaNote(t, id, "Findings\nmore\nand mine");
  } else {
    writeFile(file, readFile(file) + "\nA line of mine\n");
  }
  if (then == AfterUpgrade::ColleaguesEditAndBodyLine) {
    // A change the record does not hold: a conflict, as in the last release.
    t.service().set(id, "description", "v0\nA line of theirs");
    const auto before = snapshot(t.folder());
    e2e::expectFailure(t.sync(), "1 conflicts detected. Use --keep-local or --keep-remote to resolve.",
                       std::string("\n\n1 conflicts detected:\n  Alpha.md\n  Use --keep-local or --keep-remote to auto-resolve.\n"));
    EXPECT_EQ(snapshot(t.folder()), before);
    return;
  }
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  if (then == AfterUpgrade::NoteLine) {
    EXPECT_EQ(t.service().task(id)["notes"][0]["content"], "Findings\nmore\nand mine");
  } else {
    // The file showed the line feed as a line of its own.
    EXPECT_EQ(t.service().task(id)["description"], lineFeed ? "v0\n\nA line of mine" : "v0\nA line of mine");
  }
  const auto upgraded = nlohmann::json::parse(readFile(statePath));
  EXPECT_EQ(upgraded.value("version", 0), 2);
  EXPECT_EQ(upgraded["tasks"][id][1].get<std::string>().size(), 16u) << upgraded["tasks"][id];
  // In this release's form the record keeps proving the task's versions.
  bodyLinePushedAfterTheNote(t, id);
}

// New files the scan refuses for what they hold, and a known file edited
// into one: each is said on every pass, and nothing of it is sent, until it
// reads or is removed.
void refusedFilesAreSaidOnEveryPass(LocalSyncFault& t) {
  const std::string plan = t.service().add("Plan", "Plan words");
  ASSERT_EQ(t.sync().exitCode, 0);
  writeFile(t.folder() / "New.md", "---\ntitle: New\ndeadline: next friday\n---\n\nNew words\n");
  writeFile(t.folder() / "Tagged.md", "---\ntitle: Tagged\ntags: [2026, q4]\n---\n");
  // Saved by an editor that writes Latin-1: "Café menu".
  writeFile(t.folder() / "Cafe.md", "---\ntitle: Menu\n---\n\nCaf\xe9 menu\n");
  const fs::path known = t.folder() / "Plan.md";
  std::string planText = readFile(known);
  planText.replace(planText.find("Plan words"), 10, "Plan w\xf6rds");
  writeFile(known, planText);
  const std::string said =
      "Warning: skipping Cafe.md: line 5 is not valid UTF-8\n"
      "Warning: skipping New.md: its deadline \"next friday\" is not a date or a time (such as 2026-03-01 or "
      "2026-03-01T17:00:00+01:00)\n"
      "Warning: skipping Plan.md: line 9 is not valid UTF-8\n"
      "Warning: skipping Tagged.md: its tags are not a list of text (put 2026 in quotes: \"2026\")\n";
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    RunResult result = t.sync();
    EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
    EXPECT_EQ(result.err, said + "Error: 4 files were refused\n");
    EXPECT_EQ(result.out, "\nSync incomplete: 4 files refused\n");
  }
  EXPECT_EQ(t.service().size(), 1u);
  EXPECT_EQ(t.service().task(plan)["description"], "Plan words");
  std::string readme = readFile(QV_README);
  std::replace(readme.begin(), readme.end(), '\n', ' ');
  EXPECT_NE(readme.find("\"Warning: skipping Cafe.md: line 5 is not valid UTF-8\""), std::string::npos);
  EXPECT_TRUE(t.sentTo("POST", "/api/v1/todolist/" + plan).empty());
  // Mended, a file goes out; one removed is said no more.
  writeFile(t.folder() / "New.md", "---\ntitle: New\ndeadline: 2030-01-04\n---\n\nNew words\n");
  fs::remove(t.folder() / "Cafe.md");
  RunResult mended = t.sync();
  EXPECT_EQ(mended.exitCode, 1) << testing::PrintToString(mended);
  EXPECT_EQ(mended.err,
            "Warning: skipping Plan.md: line 9 is not valid UTF-8\n"
            "Warning: skipping Tagged.md: its tags are not a list of text (put 2026 in quotes: \"2026\")\n"
            "Error: 2 files were refused\n");
  EXPECT_EQ(mended.out, "\nSync incomplete: 1 created, 2 files refused\n");
  EXPECT_EQ(t.service().countTitled("New"), 1u);
  EXPECT_EQ(t.service().size(), 2u);
}

// Alpha with tags and a description ending in a line feed, pulled; the user
// empties its tags (and, `withNote`, edits its note). Tags are never
// cleared, so the task's fields have nothing to send: no update of the task
// goes out, its text stays as the service holds it, and the summary says
// what was sent.
void onlyEmptiedTags(LocalSyncFault& t, bool withNote) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  t.service().set(id, "tags", nlohmann::json::array({"x", "z"}));
  ASSERT_EQ(t.sync().out, "\nSync complete: 1 pulled\n");
  const fs::path file = t.folder() / "Alpha.md";
  std::string text = readFile(file);
  const std::string lines = "tags:\n    - x\n    - z\n";
  const auto tags = text.find(lines);
  ASSERT_NE(tags, std::string::npos) << text;
  text.erase(tags, lines.size());
  writeFile(file, text);
  if (withNote) saveAlphaNote(t, id, "Findings\nmore");
  const std::size_t before = t.fake().requests().size();
  RunResult result = t.sync();
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.err, "Warning: Alpha.md has no tags; the service keeps its tags, which qv never clears\n");
  EXPECT_EQ(result.out, withNote ? "\nSync complete: 1 pushed\n" : "\nSync complete: nothing to sync.\n");
  std::vector<std::string> writes;
  const auto requests = t.fake().requests();
  for (std::size_t i = before; i < requests.size(); ++i) {
    if (requests[i].method != "GET" && requests[i].path != "/api/v1/todolist/query") {
      writes.push_back(requests[i].method + " " + requests[i].path);
    }
  }
  EXPECT_EQ(writes, withNote ? std::vector<std::string>{"POST /api/v1/todolist/" + id + "/notes/" + kAlphaNote}
                             : std::vector<std::string>{});
  EXPECT_EQ(t.service().task(id)["description"], "v0\n");
  EXPECT_EQ(t.service().task(id)["tags"], nlohmann::json::array({"x", "z"}));
  RunResult idle = t.sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(idle.err, "");
}

// The service's read of Alpha answered by `answer`: the task as the service
// holds it then, or what `answer` says instead.
void answerAlphaReads(LocalSyncFault& t, const std::string& id,
                      std::function<std::optional<testing_support::Reply>(int)> answer) {
  auto reads = std::make_shared<std::atomic<int>>(0);
  t.fake().on("GET", "/api/v1/todolist/" + id).respond([&t, id, reads, answer](const RecordedRequest&) {
    if (auto instead = answer(++*reads)) return *instead;
    return testing_support::Reply::json(200, t.service().task(id).dump());
  });
}

// What the user changed of Alpha before the pass: a line in its task
// file's body, or in its note's file.
enum class AlphaEdit { Body, Note };

void editAlpha(LocalSyncFault& t, const std::string& id, AlphaEdit edit, const std::string& line) {
  if (edit == AlphaEdit::Note) {
    saveAlphaNote(t, id, "Findings\n" + line);
    return;
  }
  const fs::path file = t.folder() / "Alpha.md";
  writeFile(file, readFile(file) + "\n" + line + "\n");
}

// Why the scan refuses the file the user saved: a line in Latin-1, or a
// body over the size limit.
enum class RefusedFor { Latin1, Size };
// What a colleague changes of Alpha on the service meanwhile: the text of
// the refused file (the description, or the note), the title, or a note
// added.
enum class TheirChange { Text, Title, NewNote };

// Alpha and its note pulled; the user saves a line of theirs into Alpha.md
// (or into its note's file) in a form the scan refuses, while a colleague
// changes Alpha. Every pass says why the file waits and that the change on
// the service waits for it; the file is kept byte for byte, nothing of it is
// sent, and the colleague's change stays on the service. Mended, the file
// meets that change as any change on both sides: a conflict, which
// --keep-local sends, bringing what only the colleague changed into the
// other files.
void refusedFileWhileTheServiceChanges(LocalSyncFault& t, AlphaEdit where, RefusedFor why, TheirChange theirs) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  const std::string name = where == AlphaEdit::Note ? "Alpha-Findings.md" : "Alpha.md";
  const fs::path file = t.folder() / name;
  const std::string before = readFile(file);
  const std::string padding = why == RefusedFor::Size ? std::string(33u << 20, 'x') + "\n" : "";
  const std::string saved = before + "\n" + padding + (why == RefusedFor::Latin1 ? "Caf\xe9 of mine\n" : "Mine\n");
  writeFile(file, saved);
  switch (theirs) {
    case TheirChange::Text:
      if (where == AlphaEdit::Note) t.service().setNote(id, 0, "Findings\ntheirs");
      else t.service().set(id, "description", "v0\ntheirs\n");
      break;
    case TheirChange::Title: t.service().edit(id, "Alpha theirs"); break;
    case TheirChange::NewNote: {
      nlohmann::json notes = t.service().task(id)["notes"];
      notes.push_back({{"id", e2e::SyncService::noteID(7)},
                       {"content", "Their note"},
                       {"created_at", "2026-01-01T09:30:00Z"},
                       {"updated_at", "2026-01-01T09:30:00Z"}});
      t.service().set(id, "notes", notes);
      break;
    }
  }
  const nlohmann::json held = t.service().task(id);
  const std::string line = std::to_string(std::count(saved.begin(), saved.end(), '\n'));
  const std::string skipped = why == RefusedFor::Latin1 ? name + ": line " + line + " is not valid UTF-8"
                                                        : name + ": it is too large to sync (at most 32 MiB)";
  const std::string title = theirs == TheirChange::Title ? "Alpha theirs" : "Alpha";
  // The folder's task and note files, each by the hash of its content (the
  // refused one too large to show).
  auto files = [&] {
    std::map<std::string, std::size_t> all;
    for (const auto& [path, content] : snapshot(t.folder())) {
      if (!path.starts_with(".") && path != "QVSYNC.md") all[path] = std::hash<std::string>{}(content.first);
    }
    return all;
  };
  const auto left = files();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    RunResult result = t.sync();
    EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
    EXPECT_EQ(result.out, "\nSync incomplete: 1 file refused\n");
    EXPECT_EQ(result.err, "Warning: skipping " + skipped + "\nWarning: " + title +
                              " changed on the service; the change waits until " + name + " can be read again\n" +
                              "Error: 1 file was refused\n");
    EXPECT_TRUE(readFile(file) == saved) << "the refused file was written over";
    EXPECT_EQ(files(), left);
    EXPECT_TRUE(t.sentTo("POST", "/api/v1/todolist/" + id).empty());
    EXPECT_EQ(t.service().task(id), held);
  }
  if (where == AlphaEdit::Body && theirs != TheirChange::Title) {
    std::string readme = readFile(QV_README);
    std::replace(readme.begin(), readme.end(), '\n', ' ');
    EXPECT_NE(readme.find("\"Warning: Alpha changed on the service; the change waits until Alpha.md can be read "
                          "again\""),
              std::string::npos);
  }
  std::string mended = saved;
  if (why == RefusedFor::Latin1) mended.replace(mended.find('\xe9'), 1, "\xc3\xa9");
  else mended.erase(mended.find(padding), padding.size());
  writeFile(file, mended);
  RunResult met = t.sync();
  e2e::expectFailure(met, "1 conflicts detected. Use --keep-local or --keep-remote to resolve.",
                     "\n\n1 conflicts detected:\n  " + name + "\n  Use --keep-local or --keep-remote to auto-resolve.\n");
  EXPECT_EQ(readFile(file), mended);
  EXPECT_EQ(t.service().task(id), held);
  RunResult kept = t.sync({"--keep-local"});
  EXPECT_EQ(kept.exitCode, 0) << testing::PrintToString(kept);
  // What only the colleague changed, in a file the user did not edit, comes
  // into that file.
  const bool elsewhere = theirs == TheirChange::NewNote || (theirs == TheirChange::Title && where == AlphaEdit::Note);
  EXPECT_EQ(kept.out, elsewhere ? "\nSync complete: 1 pushed, 1 pulled\n" : "\nSync complete: 1 pushed\n");
  if (theirs == TheirChange::NewNote) {
    EXPECT_TRUE(fs::exists(t.folder() / "Alpha-Their-note.md"));
  }
  if (theirs == TheirChange::Title && where == AlphaEdit::Note) {
    EXPECT_NE(readFile(t.folder() / "Alpha.md").find("\ntitle: Alpha theirs\n"), std::string::npos);
  }
  const std::string mine = why == RefusedFor::Latin1 ? "Caf\xc3\xa9 of mine" : "Mine";
  const nlohmann::json now = t.service().task(id);
  const std::string text = where == AlphaEdit::Note ? now["notes"][0]["content"] : now["description"];
  EXPECT_NE(text.find(mine), std::string::npos) << text;
  EXPECT_EQ(now["notes"].size(), held["notes"].size());
}

// Alpha's body edited, its note saved in Latin-1, and both changed by a
// colleague too: --keep-local sends the body and brings what only the
// colleague changed into the files the user did not edit, but never into
// the refused note file, whose change on the service waits. Mended, the
// note meets the colleague's as a conflict.
void keepLocalBesideARefusedNote(LocalSyncFault& t) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  editAlpha(t, id, AlphaEdit::Body, "mine");
  const fs::path note = t.folder() / "Alpha-Findings.md";
  const std::string saved = readFile(note) + "\nCaf\xe9 of mine\n";
  writeFile(note, saved);
  t.service().set(id, "description", "v0\ntheirs\n");
  t.service().setNote(id, 0, "Findings\ntheirs");
  RunResult kept = t.sync({"--keep-local"});
  EXPECT_EQ(kept.exitCode, 1) << testing::PrintToString(kept);
  EXPECT_EQ(kept.out, "\nSync incomplete: 1 pushed, 1 file refused\n");
  EXPECT_NE(kept.err.find("Warning: Alpha changed on the service; the change waits until Alpha-Findings.md can be "
                          "read again\n"),
            std::string::npos)
      << kept.err;
  EXPECT_TRUE(readFile(note) == saved) << "the refused note file was written over";
  EXPECT_EQ(t.service().task(id)["notes"][0]["content"], "Findings\ntheirs");
  const std::string description = t.service().task(id)["description"];
  EXPECT_NE(description.find("mine"), std::string::npos) << description;
  std::string mended = saved;
  mended.replace(mended.find('\xe9'), 1, "\xc3\xa9");
  writeFile(note, mended);
  RunResult met = t.sync();
  e2e::expectFailure(met, "1 conflicts detected. Use --keep-local or --keep-remote to resolve.",
                     "\n\n1 conflicts detected:\n  Alpha-Findings.md\n  Use --keep-local or --keep-remote to "
                     "auto-resolve.\n");
  EXPECT_EQ(readFile(note), mended);
  EXPECT_EQ(t.service().task(id)["notes"][0]["content"], "Findings\ntheirs");
}

// The same with --keep-remote: the service's version is not written while
// a file of its task is refused, so keeping it is not said, only that the
// change waits; nothing of the task is sent or written, and the next pass
// meets the conflict again.
void keepRemoteBesideARefusedNote(LocalSyncFault& t) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  editAlpha(t, id, AlphaEdit::Body, "mine");
  const fs::path note = t.folder() / "Alpha-Findings.md";
  const std::string saved = readFile(note) + "\nCaf\xe9 of mine\n";
  writeFile(note, saved);
  const std::string alpha = readFile(t.folder() / "Alpha.md");
  t.service().set(id, "description", "v0\ntheirs\n");
  t.service().setNote(id, 0, "Findings\ntheirs");
  RunResult kept = t.sync({"--keep-remote"});
  EXPECT_EQ(kept.exitCode, 1) << testing::PrintToString(kept);
  EXPECT_EQ(kept.err.find("keeping the version on the service"), std::string::npos) << kept.err;
  EXPECT_NE(kept.err.find("Warning: Alpha changed on the service; the change waits until Alpha-Findings.md can be "
                          "read again\n"),
            std::string::npos)
      << kept.err;
  EXPECT_EQ(readFile(t.folder() / "Alpha.md"), alpha);
  EXPECT_TRUE(readFile(note) == saved) << "the refused note file was written over";
  EXPECT_TRUE(t.sentTo("POST", "/api/v1/todolist/" + id).empty());
  EXPECT_EQ(t.service().task(id)["description"], "v0\ntheirs\n");
}

// Two tasks on the service, the first linking to the second and to its
// note, pulled into a new folder: the links name the files the second task
// and its note are written to, and read back they are the service's links.
void firstPullLinksNameTheFilesWritten(LocalSyncFault& t) {
  const std::string fix = "aaaaaaaa-0000-4000-8000-000000000002";
  const std::string step = e2e::SyncService::noteID(5);
  const std::string links = "See [the fix](task://" + fix + ") and [its steps](note://" + fix + "/" + step + ").";
  // Written first: older than the task it links to.
  const std::string report = t.service().add("Report", links, nlohmann::json::array(), "2025-01-01T10:00:00Z");
  ASSERT_EQ(t.service().add("Fix login", "", nlohmann::json::array({{{"id", step},
                                                                     {"content", "## Steps\nRetry"},
                                                                     {"created_at", "2025-01-01T09:30:00Z"},
                                                                     {"updated_at", "2025-01-01T09:30:00Z"}}}),
                            "2025-01-02T10:00:00Z"),
            fix);
  RunResult pulled = t.sync();
  EXPECT_EQ(pulled.exitCode, 0) << testing::PrintToString(pulled);
  EXPECT_EQ(pulled.out, "\nSync complete: 2 pulled\n");
  const std::string text = readFile(t.folder() / "Report.md");
  EXPECT_TRUE(text.ends_with("\n---\n\nSee [the fix](./Fix-login.md \"task://" + fix + "\") and [its steps](./Fix-login-Steps.md \"note://" +
                             fix + "/" + step + "\")."))
      << text;
  EXPECT_TRUE(fs::exists(t.folder() / "Fix-login.md"));
  EXPECT_TRUE(fs::exists(t.folder() / "Fix-login-Steps.md"));
  EXPECT_FALSE(fs::exists(t.folder() / "the-fix.md"));
  RunResult idle = t.sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(t.service().task(report)["description"], links);
}

// A pass with `flags` while the service holds its reply to the pass's first
// read of the task `held` until `meanwhile` has run, as a colleague's save
// that lands then. False in `asked` when the pass never read the task.
RunResult passWithTheReadHeld(LocalSyncFault& t, const std::string& held, const std::vector<std::string>& flags,
                              const std::function<void()>& meanwhile, bool& asked) {
  const std::string read = "/api/v1/todolist/" + held;
  auto hand = t.fake()
                  .on("GET", read)
                  .respond([&t, held](const RecordedRequest&) {
                    return testing_support::Reply::json(200, t.service().task(held).dump());
                  })
                  .hold();
  BackgroundQv pass = t.start(flags);
  asked = eventually([&] { return !t.fake().requestsFor("GET", read).empty(); });
  meanwhile();
  hand.release();
  return pass.wait();
}

// A colleague adds a line to what the service holds of a task's description.
void colleagueAddsALine(LocalSyncFault& t, const std::string& id, const std::string& line) {
  t.service().set(id, "description", t.service().task(id)["description"].get<std::string>() + "\n" + line);
}

// What a pass says of a change it did not send because the task changed on
// the service after the pass decided on it: a warning per edited file, the
// change counted as failed, status 1.
void expectWaitingChange(const RunResult& run, const std::string& id, const std::vector<std::string>& files,
                         const std::string& title, const std::string& said = "") {
  EXPECT_EQ(run.exitCode, 1) << testing::PrintToString(run);
  EXPECT_EQ(run.out, "\nSync incomplete: 1 failed\n");
  std::string err = said;
  for (const auto& file : files) {
    err += "Warning: " + file + ": its task " + id +
           " changed on the service during this pass; nothing of it was sent, and the next pass meets the two "
           "versions as a conflict\n";
  }
  err += "  push error: " + title + " \u2014 changed on the service during this pass; not sent\n"
         "Error: 1 push or pull failed\n";
  EXPECT_EQ(run.err, err);
}

// A colleague changes what the user also changed (Alpha's description, or
// its note) after the pass's query, while the service holds its reply to
// the pass's read of Alpha: nothing is sent over it; the pass says so,
// naming the file, and counts the change as failed. The next pass meets the
// two versions as a conflict, naming the file, with both where they were;
// with --keep-remote it pulls the colleague's version over the file.
void colleagueBetweenTheListingAndTheReadBack(LocalSyncFault& t, AlphaEdit edit, bool keepRemote = false) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  editAlpha(t, id, edit, "mine");
  const fs::path file = t.folder() / (edit == AlphaEdit::Note ? "Alpha-Findings.md" : "Alpha.md");
  const std::string mine = readFile(file);
  const std::string read = "/api/v1/todolist/" + id;
  const std::vector<std::string> flags =
      keepRemote ? std::vector<std::string>{"--keep-remote"} : std::vector<std::string>{};
  bool asked = false;
  RunResult first = passWithTheReadHeld(t, id, flags, [&] {
    if (edit == AlphaEdit::Note) {
      t.service().setNote(id, 0, "Findings\ntheirs");
    } else {
      t.service().set(id, "description", "v0\ntheirs");
    }
  }, asked);
  ASSERT_TRUE(asked) << testing::PrintToString(first);
  expectWaitingChange(first, id, {file.filename().string()},
                      edit == AlphaEdit::Note ? "Alpha-Findings.md" : "Alpha");
  EXPECT_TRUE(t.sentTo("POST", read).empty());
  EXPECT_EQ(readFile(file), mine);
  RunResult ended = t.sync(flags);
  if (keepRemote) {
    EXPECT_EQ(ended.exitCode, 0) << testing::PrintToString(ended);
    EXPECT_EQ(ended.err, "Warning: Alpha.md changed both here and on the service; keeping the version on the service\n");
    EXPECT_EQ(ended.out, "\nSync complete: 1 pulled\n");
    EXPECT_TRUE(t.sentTo("POST", read).empty());
    EXPECT_TRUE(readFile(file).ends_with("theirs")) << readFile(file);
    return;
  }
  e2e::expectFailure(ended, "1 conflicts detected. Use --keep-local or --keep-remote to resolve.",
                     "\n\n1 conflicts detected:\n  " + file.filename().string() +
                         "\n  Use --keep-local or --keep-remote to auto-resolve.\n");
  EXPECT_TRUE(t.sentTo("POST", read).empty());
  if (edit == AlphaEdit::Note) {
    EXPECT_EQ(t.service().task(id)["notes"][0]["content"], "Findings\ntheirs");
  } else {
    EXPECT_EQ(t.service().task(id)["description"], "v0\ntheirs");
  }
  EXPECT_EQ(readFile(file), mine);
}

// Alpha and Beta pulled, then a line of the user's added to each body.
// Returns their ids.
std::pair<std::string, std::string> alphaAndBetaEdited(LocalSyncFault& t) {
  const std::string alpha = t.service().add("Alpha", "a0");
  const std::string beta = t.service().add("Beta", "b0");
  EXPECT_EQ(t.sync().exitCode, 0);
  for (const char* name : {"Alpha.md", "Beta.md"}) {
    const fs::path file = t.folder() / name;
    writeFile(file, readFile(file) + "\nmine\n");
  }
  return {alpha, beta};
}

// Whether each task's first write of the pass (from request `from` on)
// comes right after a read of that task: the read that proves the version
// the change goes out on stands next to its write.
void expectEachWriteRightAfterItsRead(LocalSyncFault& t, std::size_t from, std::initializer_list<std::string> ids) {
  const auto requests = t.fake().requests();
  for (const auto& id : ids) {
    const std::string path = "/api/v1/todolist/" + id;
    std::size_t at = from;
    while (at < requests.size() && !(requests[at].method == "POST" && requests[at].path.starts_with(path))) ++at;
    ASSERT_LT(at, requests.size()) << "no write of " << id;
    ASSERT_GT(at, from) << "no read before the write of " << id;
    EXPECT_EQ(requests[at - 1].method + " " + requests[at - 1].path, "GET " + path);
  }
}

// Two edited tasks; a colleague saves the first, already sent, while the
// service holds its reply to the pass's read of the second. The first went
// out on the version read just before it, so nothing is sent over the
// colleague's save: their line stays on the service after the user's, and
// the next pass pulls it into the file.
void colleagueSavesTheFirstWhileTheSecondIsRead(LocalSyncFault& t) {
  const auto [alpha, beta] = alphaAndBetaEdited(t);
  const std::size_t before = t.fake().requests().size();
  bool asked = false;
  RunResult first = passWithTheReadHeld(t, beta, {}, [&] { colleagueAddsALine(t, alpha, "theirs"); }, asked);
  ASSERT_TRUE(asked) << testing::PrintToString(first);
  EXPECT_EQ(first.exitCode, 0) << testing::PrintToString(first);
  EXPECT_EQ(first.out, "\nSync complete: 2 pushed\n");
  EXPECT_EQ(first.err, "");
  expectEachWriteRightAfterItsRead(t, before, {alpha, beta});
  const std::string description = t.service().task(alpha)["description"];
  EXPECT_NE(description.find("mine"), std::string::npos) << description;
  EXPECT_TRUE(description.ends_with("\ntheirs")) << description;
  RunResult next = t.sync();
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.out, "\nSync complete: 1 pulled\n");
  const std::string file = readFile(t.folder() / "Alpha.md");
  EXPECT_NE(file.find("mine"), std::string::npos) << file;
  EXPECT_NE(file.find("theirs"), std::string::npos) << file;
  EXPECT_EQ(t.sync().out, "\nSync complete: nothing to sync.\n");
}

// The same two edited tasks; a colleague saves the second while the service
// holds its reply to the pass's read of it: that change is not sent over
// the save, and the next pass meets the two as a conflict naming its file.
// Guard: also the outcome where the read was made ahead of every write.
void colleagueSavesTheSecondWhileItIsRead(LocalSyncFault& t) {
  const auto [alpha, beta] = alphaAndBetaEdited(t);
  const std::string mine = readFile(t.folder() / "Beta.md");
  bool asked = false;
  RunResult first = passWithTheReadHeld(t, beta, {}, [&] { colleagueAddsALine(t, beta, "theirs"); }, asked);
  ASSERT_TRUE(asked) << testing::PrintToString(first);
  EXPECT_EQ(first.exitCode, 1) << testing::PrintToString(first);
  EXPECT_TRUE(t.sentTo("POST", "/api/v1/todolist/" + beta).empty());
  EXPECT_EQ(t.service().task(beta)["description"], "b0\ntheirs");
  EXPECT_EQ(readFile(t.folder() / "Beta.md"), mine);
  RunResult next = t.sync();
  e2e::expectFailure(next, "1 conflicts detected. Use --keep-local or --keep-remote to resolve.",
                     "\n\n1 conflicts detected:\n  Beta.md\n  Use --keep-local or --keep-remote to auto-resolve.\n");
  EXPECT_TRUE(t.sentTo("POST", "/api/v1/todolist/" + beta).empty());
  EXPECT_EQ(readFile(t.folder() / "Beta.md"), mine);
}

// Alpha retitled in its file, and a colleague giving it the same title
// while the service holds its reply to the pass's read of Alpha: both sides
// agree, so nothing is sent, written or said, and the next pass has
// nothing to do.
void colleagueSavesTheSameEditWhileItIsRead(LocalSyncFault& t) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  const fs::path file = t.folder() / "Alpha.md";
  std::string text = readFile(file);
  text.replace(text.find("title: Alpha\n"), 13, "title: Alpha 2\n");
  writeFile(file, text);
  bool asked = false;
  RunResult first = passWithTheReadHeld(t, id, {}, [&] { t.service().edit(id, "Alpha 2"); }, asked);
  ASSERT_TRUE(asked) << testing::PrintToString(first);
  e2e::expectSuccess(first, "\nSync complete: nothing to sync.\n");
  EXPECT_TRUE(t.sentTo("POST", "/api/v1/todolist/" + id).empty());
  EXPECT_EQ(readFile(file), text);
  e2e::expectSuccess(t.sync(), "\nSync complete: nothing to sync.\n");
}

// Alpha's body edited while a colleague changed its description, and a
// second save of the colleague's landing while the service holds its reply
// to the pass's read of Alpha: --keep-local decided over the version the
// query listed, not over that save, so nothing is sent over it; the next
// pass decides again and sends the file.
void keptLocalOverAVersionSavedAgain(LocalSyncFault& t) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  editAlpha(t, id, AlphaEdit::Body, "mine");
  t.service().set(id, "description", "v0\ntheirs");
  bool asked = false;
  RunResult first =
      passWithTheReadHeld(t, id, {"--keep-local"}, [&] { colleagueAddsALine(t, id, "again"); }, asked);
  ASSERT_TRUE(asked) << testing::PrintToString(first);
  const std::string kept = "Warning: Alpha.md changed both here and on the service; keeping the local version\n";
  expectWaitingChange(first, id, {"Alpha.md"}, "Alpha", kept);
  EXPECT_TRUE(t.sentTo("POST", "/api/v1/todolist/" + id).empty());
  EXPECT_EQ(t.service().task(id)["description"], "v0\ntheirs\nagain");
  RunResult next = t.sync({"--keep-local"});
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, kept);
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  const std::string description = t.service().task(id)["description"];
  EXPECT_TRUE(description.ends_with("\nmine")) << description;
}

// Alpha's files edited as `edits` say while a colleague retitled Alpha: the
// --keep-local warning names each edited file, as the conflict lines do,
// and the pass sends them.
void keepLocalNamesTheEditedFiles(LocalSyncFault& t, std::initializer_list<AlphaEdit> edits) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  std::string said;
  bool taskFileEdited = false;
  for (AlphaEdit edit : edits) {
    editAlpha(t, id, edit, "mine");
    said += std::string("Warning: ") + (edit == AlphaEdit::Note ? "Alpha-Findings.md" : "Alpha.md") +
            " changed both here and on the service; keeping the local version\n";
    taskFileEdited = taskFileEdited || edit != AlphaEdit::Note;
  }
  t.service().edit(id, "Alpha theirs");
  RunResult kept = t.sync({"--keep-local"});
  EXPECT_EQ(kept.exitCode, 0) << testing::PrintToString(kept);
  EXPECT_EQ(kept.err, said);
  // The retitle only the colleague made reaches the task's file the user
  // left alone; the user's own title is kept where the user edited it.
  EXPECT_EQ(kept.out, taskFileEdited ? "\nSync complete: 1 pushed\n" : "\nSync complete: 1 pushed, 1 pulled\n");
  bool retitled = false;
  for (const auto& entry : fs::directory_iterator(t.folder())) {
    retitled = retitled || readFile(entry.path()).find("title: Alpha theirs\n") != std::string::npos;
  }
  EXPECT_EQ(retitled, !taskFileEdited);
  EXPECT_EQ(t.service().task(id)["notes"][0]["content"], "Findings\nmine");
}

// Alpha's note edited while the service cannot give Alpha back (a server
// error, or a "not found" said once): nothing of the note is sent without
// the version it would go on top of, and the pass counts it as failed, as a
// failed push is; the next pass sends it with a line the user added to the
// body meanwhile, with no conflict.
void readBackFailsThenBodyEdited(LocalSyncFault& t, int status) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  editAlpha(t, id, AlphaEdit::Note, "more");
  answerAlphaReads(t, id, [status](int n) -> std::optional<testing_support::Reply> {
    if (n > 1) return std::nullopt;
    return testing_support::Reply::json(status, R"({"error":"try later"})");
  });
  RunResult first = t.sync();
  if (status == 404) {
    // Asked again, the service holds the task: the note goes out.
    EXPECT_EQ(first.exitCode, 0) << testing::PrintToString(first);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, "\nSync complete: 1 pushed\n");
    EXPECT_EQ(t.service().task(id)["notes"][0]["content"], "Findings\nmore");
  } else {
    EXPECT_EQ(first.exitCode, 1) << testing::PrintToString(first);
    EXPECT_EQ(first.err, "Warning: Alpha-Findings.md: its task " + id +
                             " could not be read from the service (API error: try later); nothing of it was sent, "
                             "and the next pass tries again\n"
                             "  push error: Alpha-Findings.md \u2014 API error: try later\n"
                             "Error: 1 push or pull failed\n");
    EXPECT_EQ(first.out, "\nSync incomplete: 1 failed\n");
    EXPECT_EQ(t.service().task(id)["notes"][0]["content"], "Findings");
    EXPECT_TRUE(t.sentTo("POST", "/api/v1/todolist/" + id + "/notes/" + kAlphaNote).empty());
  }
  bodyLinePushedAfterTheNote(t, id);
  EXPECT_EQ(t.service().task(id)["notes"][0]["content"], "Findings\nmore");
}

// Alpha's note edited after Alpha was deleted on the service: said as a
// body edit of such a task is, once, and never counted as pushed.
void noteOfADeletedTask(LocalSyncFault& t) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  editAlpha(t, id, AlphaEdit::Note, "more");
  t.service().remove(id);
  const fs::path file = t.folder() / "Alpha-Findings.md";
  const std::string mine = readFile(file);
  RunResult first = t.sync();
  EXPECT_EQ(first.exitCode, 0) << testing::PrintToString(first);
  EXPECT_EQ(first.out, "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(first.err, "Warning: Alpha-Findings.md: its task " + id +
                           " no longer exists on the service; the file is left as it is and sent again only once "
                           "edited\n");
  RunResult second = t.sync();
  EXPECT_EQ(second.exitCode, 0) << testing::PrintToString(second);
  EXPECT_EQ(second.out, "\nSync complete: nothing to sync.\n");
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(readFile(file), mine);
}

// A line u1 in Alpha's body and a line in its note, sent by a pass killed
// after the service applied the task's update and before the note's went
// out; then a line u2 in the body. The next pass (or a push-only one) takes
// the service's version as its own so far and sends the rest: no conflict,
// and the service ends with both lines and the note's.
void killedBetweenTheTaskAndItsNote(LocalSyncFault& t, const std::vector<std::string>& flags) {
  const std::string id = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
  editAlpha(t, id, AlphaEdit::Body, "u1");
  editAlpha(t, id, AlphaEdit::Note, "mine");
  t.killWhileHeld("POST", "/api/v1/todolist/" + id, [&t](const RecordedRequest& r) { return t.service().post(r); },
                  [&t, id] { return t.service().task(id)["description"].get<std::string>().ends_with("u1"); });
  if (testing::Test::HasFatalFailure()) return;
  ASSERT_EQ(t.service().task(id)["notes"][0]["content"], "Findings");
  editAlpha(t, id, AlphaEdit::Body, "u2");
  RunResult next = t.sync(flags);
  EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(next.out, "\nSync complete: 1 pushed\n");
  const std::string description = t.service().task(id)["description"];
  EXPECT_TRUE(description.ends_with("\nu1\n\nu2")) << description;
  EXPECT_EQ(t.service().task(id)["notes"][0]["content"], "Findings\nmine");
  RunResult idle = t.sync();
  EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
  EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
}

TEST_P(LocalSyncFault, IsMended) { GetParam().arrangeAndCheck(*this); }

LocalSyncFault& F(LocalSync& base) { return static_cast<LocalSyncFault&>(base); }

// A row of createLostThenColleague.
FaultRow colleagueAfterLostCreate(const char* name, LostCreate how, Colleague colleague, bool editedMeanwhile = false) {
  return {name, [=](LocalSync& b) { createLostThenColleague(F(b), how, colleague, editedMeanwhile); }};
}

const FaultRow kFaults[] = {
    {"AnEditPushedInTheSecondItsPassBeganIsNotSentAgainOverAColleaguesEdit",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Plan");
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "Plan.md";
       writeFile(file, "---\nid: " + id + "\ntitle: Plan mine\nstatus: todo\n---\n");
       // Its time lies at or after the start of every pass below, wherever
       // the second falls: only its content may decide.
       fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::hours(1));
       ASSERT_EQ(t.sync().exitCode, 0);
       ASSERT_EQ(t.service().task(id)["title"], "Plan mine");
       t.service().edit(id, "Plan theirs");
       RunResult next = t.sync();
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_EQ(next.err, "");
       EXPECT_EQ(t.service().task(id)["title"], "Plan theirs");
       EXPECT_NE(readFile(file).find("title: Plan theirs\n"), std::string::npos) << readFile(file);
     }},
    {"ANoteAddedWhileThePassWasKilledIsAddedOnce",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Task");
       ASSERT_EQ(t.sync().exitCode, 0);
       writeFile(t.folder() / "My note.md", "---\ntask_id: " + id + "\n---\n\n# Findings\nall good\n");
       t.killWhileHeld("POST", "/api/v1/todolist/" + id + "/notes",
                       [&t](const RecordedRequest& r) { return t.service().post(r); },
                       [&t, id] { return t.service().noteCount(id) == 1; });
       RunResult next = t.sync();
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_EQ(t.service().noteCount(id), 1u);
       EXPECT_NE(readFile(t.folder() / "My note.md").find("\nid: " + e2e::SyncService::noteID(1) + "\n"),
                 std::string::npos);
       int noteFiles = 0;
       for (const auto& e : fs::directory_iterator(t.folder())) {
         noteFiles += readFile(e.path()).find("task_id: " + id) != std::string::npos;
       }
       EXPECT_EQ(noteFiles, 1);
     }},
    {"ANoteWhoseAdditionFailedDoesNotAdoptTheSameNoteAddedLater",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Task");
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "My note.md";
       writeFile(file, "---\ntask_id: " + id + "\n---\n\n# Findings\nall good\n");
       const std::string add = "/api/v1/todolist/" + id + "/notes";
       t.fake().on("POST", add).replyJSON(500, R"({"message":"try later"})");
       EXPECT_EQ(t.sync().exitCode, 1);
       t.fake().on("POST", add).respond([&t](const RecordedRequest& r) { return t.service().post(r); });
       // A colleague adds the same words a minute and a half later.
       t.fake().setClockOffset(std::chrono::seconds(90));
       RecordedRequest theirs;
       theirs.path = add;
       theirs.body = R"({"content":"# Findings\nall good"})";
       t.service().post(theirs);
       RunResult next = t.sync();
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_EQ(t.service().noteCount(id), 2u);
       EXPECT_NE(readFile(file).find("\nid: " + e2e::SyncService::noteID(2) + "\n"), std::string::npos)
           << readFile(file);
       EXPECT_EQ(next.err, "Warning: My note.md was added as a new note beside the note " + e2e::SyncService::noteID(1) +
                               " of its task, which holds the same and which an earlier attempt to add it may have "
                               "made; remove one of them if they are the same\n");
     }},
    {"ACreateWhoseFileWasRenamedBeforeTheNextPassIsFoundAgain",
     [](LocalSync& b) {
       auto& t = F(b);
       createKilledThen(t, [&] { fs::rename(t.folder() / "Mine.md", t.folder() / "Renamed.md"); });
       EXPECT_NE(readFile(t.folder() / "Renamed.md").find("\nid: " + kFirstTask + "\n"), std::string::npos);
     }},
    {"ACreateOnAServiceWhoseClockIsBehindIsFoundAgain",
     [](LocalSync& b) {
       auto& t = F(b);
       t.fake().setClockOffset(std::chrono::seconds(-3));
       createKilledThen(t, [] {});
       EXPECT_NE(readFile(t.folder() / "Mine.md").find("\nid: " + kFirstTask + "\n"), std::string::npos);
     }},
    {"AFreshFoldersFirstPassKilledAtItsFirstCreateLeavesTheTaskToTheNextPass",
     [](LocalSync& b) { freshFolderKilledAtItsFirstCreate(F(b), {}); }},
    {"AFreshFoldersFirstPushOnlyPassKilledAtItsFirstCreateLeavesTheTaskToTheNextPass",
     [](LocalSync& b) { freshFolderKilledAtItsFirstCreate(F(b), {"--push"}); }},
    {"AFreshFoldersFirstPassKilledAtItsFirstNoteLeavesTheNoteToTheNextPass",
     [](LocalSync& b) { freshFolderAddsANote(F(b), true); }},
    {"AFreshFoldersFirstPassThatAddsANoteLeavesNothingToTheNext",
     [](LocalSync& b) { freshFolderAddsANote(F(b), false); }},
    {"AnAdoptedCreateKeepsTheTitleTheUserWroteAfterTheKillAndSendsIt",
     [](LocalSync& b) {
       auto& t = F(b);
       const fs::path file = t.folder() / "Mine.md";
       createKilledThen(t, [&] { writeFile(file, "---\ntitle: A better title\n---\nMy new task\n"); });
       EXPECT_EQ(t.service().task(kFirstTask)["title"], "A better title");
       const std::string text = readFile(file);
       EXPECT_NE(text.find("\ntitle: A better title\n"), std::string::npos) << text;
       EXPECT_NE(text.find("\nid: " + kFirstTask + "\n"), std::string::npos) << text;
     }},
    {"ATaskFoundDeletedIsSyncedAgainOnceItExistsAgain",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Gone");
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "Gone.md";
       writeFile(file, "---\nid: " + id + "\ntitle: Gone edited\nstatus: todo\n---\n");
       const auto removed = t.service().remove(id);
       RunResult gone = t.sync();
       EXPECT_EQ(gone.exitCode, 0) << testing::PrintToString(gone);
       EXPECT_NE(gone.err.find("no longer exists on the service"), std::string::npos) << gone.err;
       t.service().restore(removed);
       writeFile(file, "---\nid: " + id + "\ntitle: Back again\nstatus: todo\n---\n");
       RunResult back = t.sync();
       EXPECT_EQ(back.exitCode, 0) << testing::PrintToString(back);
       EXPECT_EQ(back.err, "");
       EXPECT_EQ(t.service().task(id)["title"], "Back again");
     }},
    {"AVersionFromAClockAheadOrWrittenByHandHidesNoLaterEdit",
     [](LocalSync& b) {
       auto& t = F(b);
       t.fake().setClockOffset(std::chrono::hours(1));
       const std::string id = t.service().add("Clock");
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "Clock.md";
       writeFile(file, "---\nid: " + id + "\ntitle: Clock mine\nstatus: todo\n---\n");
       ASSERT_EQ(t.sync().exitCode, 0);
       // The service's clock is put right; a colleague's edit now carries
       // a time before the version this client pushed.
       t.fake().setClockOffset(std::chrono::milliseconds(0));
       t.service().edit(id, "Clock theirs");
       RunResult pulled = t.sync();
       EXPECT_EQ(pulled.exitCode, 0) << testing::PrintToString(pulled);
       EXPECT_NE(readFile(file).find("title: Clock theirs\n"), std::string::npos) << readFile(file);
       // A state value written by hand is checked like any outside input.
       writeFile(t.folder() / ".qv-sync-state.json", "{\"known\":{\"" + id + "\":9223372036854775807}}");
       t.service().edit(id, "Clock once more");
       RunResult again = t.sync();
       EXPECT_EQ(again.exitCode, 0) << testing::PrintToString(again);
       EXPECT_NE(readFile(file).find("title: Clock once more\n"), std::string::npos) << readFile(file);
     }},
    {"ARemoteEditOnAServiceWhoseClockIsBehindIsPulled",
     [](LocalSync& b) {
       auto& t = F(b);
       t.fake().setClockOffset(std::chrono::seconds(-10));
       const std::string id = t.service().add("Behind");
       ASSERT_EQ(t.sync().exitCode, 0);
       t.service().edit(id, "Behind theirs");
       RunResult result = t.sync();
       EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
       EXPECT_NE(readFile(t.folder() / "Behind.md").find("title: Behind theirs\n"), std::string::npos);
     }},
    {"AFileCopiedWithTheIdOfAnotherIsNamedInAWarningAndNotSent",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Alpha");
       ASSERT_EQ(t.sync().exitCode, 0);
       std::string copy = readFile(t.folder() / "Alpha.md");
       copy.replace(copy.find("title: Alpha"), 12, "title: Gamma");
       writeFile(t.folder() / "Gamma.md", copy + "Gamma's own words\n");
       RunResult result = t.sync();
       EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
       EXPECT_EQ(result.err,
                 "Warning: skipping Gamma.md: it carries the id of Alpha.md, which keeps it; remove the id from one "
                 "of them to sync it as a new task\n");
       EXPECT_TRUE(t.sentTo("POST", "/api/v1/todolist/" + id).empty());
       EXPECT_EQ(t.service().task(id)["title"], "Alpha");
       t.service().edit(id, "Alpha theirs");
       ASSERT_EQ(t.sync().exitCode, 0);
       EXPECT_NE(readFile(t.folder() / "Alpha.md").find("title: Alpha theirs\n"), std::string::npos);
       EXPECT_NE(readFile(t.folder() / "Gamma.md").find("title: Gamma\n"), std::string::npos);
     }},
    {"AFifoNamedLikeANoteIsSkippedWithAWarningAndBlocksNothing",
     [](LocalSync& b) {
       auto& t = F(b);
       ASSERT_EQ(t.sync().exitCode, 0);
       ASSERT_EQ(::mkfifo((t.folder() / "x.md").c_str(), 0644), 0);
       writeFile(t.folder() / "Real.md", "Real\n");
       RunResult result = t.sync();
       EXPECT_FALSE(result.timedOut);
       EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
       EXPECT_EQ(result.out, "\nSync incomplete: 1 created, 1 file refused\n");
       EXPECT_EQ(result.err, "Warning: skipping x.md: it is not a regular file\nError: 1 file was refused\n");
       EXPECT_EQ(t.service().creates, 1);
     }},
    {"LyingPagesEndThePassWithAnErrorNamingThePage",
     [](LocalSync& b) {
       auto& t = F(b);
       ASSERT_EQ(t.sync().exitCode, 0);
       const std::string task = t.service().task(t.service().add("Again")).dump();
       expectEachPageRefused(t, {
           {R"({"data":[)" + task + R"(],"total":1,"page":1,"pageSize":1000,"totalPages":1000000000})",
            "sync failed: analysis failed: failed to query remote changes: the service's page 2 repeats page 1"},
           {R"({"data":[)" + task + R"(],"total":2000,"pageSize":1000,"totalPages":2})",
            "sync failed: analysis failed: failed to query remote changes: the service's page 2 repeats page 1"},
       });
     }},
    {"TheSummaryOfAPassWhosePushFailedCountsTheFailure",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Refused");
       ASSERT_EQ(t.sync().exitCode, 0);
       writeFile(t.folder() / "Refused.md", "---\nid: " + id + "\ntitle: Refused edit\nstatus: todo\n---\n");
       t.fake().on("POST", "/api/v1/todolist/" + id).replyJSON(500, R"({"message":"try later"})");
       RunResult result = t.sync();
       EXPECT_EQ(result.exitCode, 1);
       EXPECT_EQ(result.out, "\nSync incomplete: 1 failed\n");
       EXPECT_EQ(result.err, "  push error: Refused edit \u2014 API error: try later\nError: 1 push or pull failed\n");
     }},
    {"ALostSyncHistoryIsSaidOnceAndNothingIsOverwrittenSilently",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Story");
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "Story.md";
       writeFile(file, "---\nid: " + id + "\ntitle: Story first\nstatus: todo\n---\n");
       ASSERT_EQ(t.sync().exitCode, 0);
       writeFile(t.folder() / ".qv-sync-state.json", "{\"files\":{");
       writeFile(file, "---\nid: " + id + "\ntitle: Story second\nstatus: todo\n---\n");
       RunResult lost = t.sync();
       EXPECT_EQ(lost.exitCode, 1) << testing::PrintToString(lost);
       EXPECT_NE(lost.err.find("Error: 1 conflicts detected."), std::string::npos) << lost.err;
       EXPECT_TRUE(lost.err.starts_with("Warning: the sync history in .qv-sync-state.json was lost (parse error at "
                                        "line 1, column 11: syntax error while parsing object key - unexpected end "
                                        "of input; expected string literal); files that differ from the service are "
                                        "treated as conflicts, so nothing is overwritten silently\n"))
           << lost.err;
       EXPECT_EQ(t.service().task(id)["title"], "Story first");
       RunResult kept = t.sync({"--keep-local"});
       EXPECT_EQ(kept.exitCode, 0) << testing::PrintToString(kept);
       EXPECT_EQ(kept.err.find("sync history"), std::string::npos) << kept.err;
       EXPECT_EQ(t.service().task(id)["title"], "Story second");
     }},
    {"AFileSavedAfterThePassBeganStillTakesTheRemoteVersionWhenAsked",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Shared");
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "Shared.md";
       writeFile(file, "---\nid: " + id + "\ntitle: Shared here\nstatus: todo\n---\n");
       // Its time lies past the pass's start however the second falls: the
       // file is judged by what the scan saw of it, not by the clock.
       fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::hours(1));
       t.service().edit(id, "Shared there");
       RunResult result = t.sync({"--keep-remote"});
       EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
       EXPECT_EQ(result.err,
                 "Warning: Shared.md changed both here and on the service; keeping the version on the service\n");
       EXPECT_NE(readFile(file).find("title: Shared there\n"), std::string::npos) << readFile(file);
     }},
    {"AByteOrderMarkIsReadPastAndKept",
     [](LocalSync& b) {
       auto& t = F(b);
       ASSERT_EQ(t.sync().exitCode, 0);
       writeFile(t.folder() / "Bom.md", "\xEF\xBB\xBF---\ntitle: Marked\n---\nbody\n");
       RunResult result = t.sync();
       EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
       auto creates = t.fake().requestsFor("POST", "/api/v1/todolist");
       ASSERT_EQ(creates.size(), 1u);
       EXPECT_EQ(creates[0].body, R"({"title":"Marked","description":"body","status":"todo"})");
       std::string text = readFile(t.folder() / "Bom.md");
       EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF---\ncreated_at: ")) << text;
       EXPECT_TRUE(text.ends_with("\n---\nbody\n")) << text;
       EXPECT_EQ(text.find("---", 10), text.rfind("\n---\n") + 1) << text;
     }},
    {"AFileWithUnreadableFrontmatterKeepsItsTaskAndMeetsTheRemoteChangeOnceFixed",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Standup");
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "Standup.md";
       writeFile(file, "---\nid: " + id + "\ntitle: [Standup mine\nstatus: todo\n---\nmine\n");
       t.service().edit(id, "Standup theirs");
       RunResult broken = t.sync();
       EXPECT_EQ(broken.exitCode, 1) << testing::PrintToString(broken);
       EXPECT_EQ(broken.out, "\nSync incomplete: 1 file refused\n");
       EXPECT_FALSE(fs::exists(t.folder() / "Standup-2.md"));
       EXPECT_NE(broken.err.find("Warning: Standup theirs changed on the service; the change waits until the "
                                 "frontmatter of Standup.md can be read again\n"),
                 std::string::npos)
           << broken.err;
       writeFile(file, "---\nid: " + id + "\ntitle: Standup mine\nstatus: todo\n---\nmine\n");
       RunResult fixed = t.sync();
       e2e::expectFailure(fixed, "1 conflicts detected. Use --keep-local or --keep-remote to resolve.",
                          fixed.out);
       EXPECT_EQ(t.service().task(id)["title"], "Standup theirs");
       EXPECT_FALSE(fs::exists(t.folder() / "Standup-2.md"));
     }},
    {"WithoutTheMetadataAFileWithAnIdIsComparedNeverPushedBlindly",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Report");
       ASSERT_EQ(t.sync().exitCode, 0);
       fs::remove(t.folder() / ".qv-sync-meta.json");
       fs::remove(t.folder() / ".qv-sync-state.json");
       writeFile(t.folder() / "Report.md", "---\nid: " + id + "\ntitle: Report mine\nstatus: todo\n---\n");
       t.service().edit(id, "Report theirs");
       RunResult result = t.sync();
       e2e::expectFailure(result, "1 conflicts detected. Use --keep-local or --keep-remote to resolve.", result.out);
       EXPECT_TRUE(t.sentTo("POST", "/api/v1/todolist/" + id).empty());
       EXPECT_EQ(t.service().task(id)["title"], "Report theirs");
     }},
    {"ALinkIsSkippedWithAWarningAndNeverReplaced",
     [](LocalSync& b) {
       auto& t = F(b);
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path target = t.folder().parent_path() / "outside.md";
       writeFile(target, "Outside\n");
       fs::create_symlink(target, t.folder() / "Link.md");
       for (int pass = 0; pass < 2; ++pass) {
         RunResult result = t.sync();
         EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
         EXPECT_EQ(result.out, "\nSync incomplete: 1 file refused\n");
         EXPECT_EQ(result.err, "Warning: skipping Link.md: it is a symbolic link\nError: 1 file was refused\n");
       }
       EXPECT_TRUE(fs::is_symlink(t.folder() / "Link.md"));
       EXPECT_EQ(readFile(target), "Outside\n");
       EXPECT_EQ(t.service().creates, 0);
     }},
    {"ATaskDeletedOnTheServiceIsReportedOnceAndItsFileLeftAlone",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Gone");
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "Gone.md";
       writeFile(file, "---\nid: " + id + "\ntitle: Gone edited\nstatus: todo\n---\n");
       // Saved later than either pass begins (a clock ahead, or the same
       // second): what is said once must not hang on the file's time.
       fs::last_write_time(file, fs::file_time_type::clock::now() + std::chrono::minutes(5));
       t.service().remove(id);
       auto before = snapshot(t.folder())["Gone.md"];
       RunResult first = t.sync();
       EXPECT_EQ(first.exitCode, 0) << testing::PrintToString(first);
       EXPECT_EQ(first.err, "Warning: Gone.md: its task " + id +
                                " no longer exists on the service; the file is left as it is and sent again only once edited\n");
       RunResult second = t.sync();
       EXPECT_EQ(second.exitCode, 0) << testing::PrintToString(second);
       EXPECT_EQ(second.err, "");
       EXPECT_EQ(snapshot(t.folder())["Gone.md"], before);
     }},
    {"APulledFileKeepsItsMode",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Frozen");
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "Frozen.md";
       fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       t.service().edit(id, "Frozen there");
       RunResult result = t.sync();
       EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
       EXPECT_NE(readFile(file).find("title: Frozen there\n"), std::string::npos);
       EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
                 fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
     }},
    {"AFileTooLargeToReadBackIsRefusedBeforeAnythingIsSent",
     [](LocalSync& b) {
       auto& t = F(b);
       ASSERT_EQ(t.sync().exitCode, 0);
       writeFile(t.folder() / "Huge.md", std::string(33u << 20, 'x'));
       writeFile(t.folder() / "Small.md", "Small\n");
       RunResult result = t.sync();
       EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
       EXPECT_EQ(result.out, "\nSync incomplete: 1 created, 1 file refused\n");
       EXPECT_EQ(result.err, "Warning: skipping Huge.md: it is too large to sync (at most 32 MiB)\n"
                             "Error: 1 file was refused\n");
       EXPECT_EQ(t.service().creates, 1);
       RunResult next = t.sync();
       EXPECT_EQ(next.exitCode, 1) << testing::PrintToString(next);
       EXPECT_EQ(next.out, "\nSync incomplete: 1 file refused\n");
     }},
    {"LineEndsEmptyFrontmatterAndDeviceNamesAreHandled",
     [](LocalSync& b) {
       auto& t = F(b);
       t.service().add("CON");
       t.service().add("aux.txt");
       ASSERT_EQ(t.sync().exitCode, 0);
       EXPECT_TRUE(fs::exists(t.folder() / "CON_.md"));
       EXPECT_TRUE(fs::exists(t.folder() / "aux_.txt.md"));
       writeFile(t.folder() / "Crlf.md", "---\r\ntitle: Crlf\r\n---\r\nline one\r\nline two\r\n");
       writeFile(t.folder() / "Plain.md", "Plain\r\nsecond\r\n");
       writeFile(t.folder() / "Empty.md", "---\n---\nJust a body\n");
       RunResult result = t.sync();
       EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
       EXPECT_EQ(result.err, "");
       EXPECT_EQ(t.service().creates, 3);
       std::string crlf = readFile(t.folder() / "Crlf.md");
       EXPECT_TRUE(crlf.starts_with("---\r\ncreated_at: ")) << crlf;
       EXPECT_TRUE(crlf.ends_with("\r\ntitle: Crlf\r\nupdated_at: \"" + crlf.substr(crlf.find("updated_at: \"") + 13, 20) +
                                  "\"\r\n---\r\nline one\r\nline two\r\n"))
           << crlf;
       std::string plain = readFile(t.folder() / "Plain.md");
       EXPECT_TRUE(plain.starts_with("---\r\n") && plain.ends_with("\r\n---\r\nPlain\r\nsecond\r\n")) << plain;
       EXPECT_TRUE(readFile(t.folder() / "Empty.md").ends_with("\n---\nJust a body\n"));
     }},
    {"APassWithNothingToDoAfterOldChangesSendsOneQueryThatReturnsNoneOfThem",
     [](LocalSync& b) { idleAfterOldChanges(F(b), std::chrono::milliseconds(0)); }},
    {"APassWithNothingToDoAfterOldChangesOnAServiceClockAheadReturnsNoneOfThem",
     [](LocalSync& b) { idleAfterOldChanges(F(b), std::chrono::hours(1)); }},
    {"AColleaguesEditAfterTheServiceClockSteppedBackIsStillAConflict",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Shared");
       ASSERT_EQ(t.sync().exitCode, 0);
       // Their edit is dated twenty minutes before the last pass began.
       t.fake().setClockOffset(-std::chrono::minutes(20));
       t.service().edit(id, "Shared theirs");
       writeFile(t.folder() / "Shared.md", "---\nid: " + id + "\ntitle: Shared mine\nstatus: todo\n---\n");
       RunResult result = t.sync();
       e2e::expectFailure(result, "1 conflicts detected. Use --keep-local or --keep-remote to resolve.", result.out);
       EXPECT_EQ(t.service().task(id)["title"], "Shared theirs");
     }},
    {"AServiceClockMoreThanADayBehindKeepsItsOffsetAndItsEditsArePulled",
     [](LocalSync& b) {
       auto& t = F(b);
       t.fake().setClockOffset(-std::chrono::hours(25));
       const std::string id = t.service().add("Behind");
       ASSERT_EQ(t.sync().exitCode, 0);
       t.service().edit(id, "Behind theirs");
       RunResult pulled = t.sync();
       EXPECT_EQ(pulled.exitCode, 0) << testing::PrintToString(pulled);
       EXPECT_NE(readFile(t.folder() / "Behind.md").find("title: Behind theirs\n"), std::string::npos);
       // The offset stays as measured: once the pulled file is read back,
       // a pass with nothing to do rewrites nothing.
       const auto state = nlohmann::json::parse(readFile(t.folder() / ".qv-sync-state.json"));
       EXPECT_LT(state["clockOffsetMillis"].get<long long>(), -24 * 3600 * 1000LL) << state.dump();
       ASSERT_EQ(t.sync().exitCode, 0);
       const auto before = snapshot(t.folder())[".qv-sync-state.json"];
       ASSERT_EQ(t.sync().exitCode, 0);
       EXPECT_EQ(snapshot(t.folder())[".qv-sync-state.json"], before);
     }},
    {"APageEndingTheChangesBeforeTheirReportedTotalIsAnErrorNamingIt",
     [](LocalSync& b) {
       auto& t = F(b);
       ASSERT_EQ(t.sync().exitCode, 0);
       const std::string task = t.service().task(t.service().add("Again")).dump();
       const std::string failed = "sync failed: analysis failed: failed to query remote changes: the service's ";
       const std::string huge = "9223372036854775807";
       expectEachPageRefused(t, {
           {R"({"data":[)" + task + R"(],"total":1000,"page":1,"pageSize":1000,"totalPages":1})",
            failed + "page 1 is the last after 1 of the 1000 records it reported"},
           {R"({"data":[],"total":5,"page":1,"pageSize":1000,"totalPages":1})",
            failed + "page 1 is empty after 0 of the 5 records it reported"},
           // Totals at the limit of their type: no sum on them overflows.
           {R"({"data":[)" + task + R"(],"total":)" + huge + R"(,"page":1,"pageSize":1000,"totalPages":1})",
            failed + "page 1 is the last after 1 of the " + huge + " records it reported"},
           {R"({"data":[)" + task + R"(],"total":)" + huge + R"(,"pageSize":1000,"totalPages":)" + huge + "}",
            failed + "page 2 repeats page 1"},
       });
     }},
    // Taken as this client's own, or as seen, only on proof.
    {"AChangeReadableEightSecondsAfterItsTimeIsPulledAndNotOverwritten",
     [](LocalSync& b) { changeSeenLate(F(b), std::chrono::seconds(8)); }},
    {"AChangeReadableTwentySecondsAfterItsTimeIsPulledAndNotOverwritten",
     [](LocalSync& b) { changeSeenLate(F(b), std::chrono::seconds(20)); }},
    {"AFilePulledByAKilledPassAndEditedInPlaceHasItsEditPushed",
     [](LocalSync& b) { pulledByAKilledPassThenEdited(F(b), true); }},
    {"AFilePulledByAKilledPassAndSavedByRenameIsAConflict",
     [](LocalSync& b) { pulledByAKilledPassThenEdited(F(b), false); }},
    {"APullJournalThatIsALinkToAMissingPathCreatesNothingOutsideTheFolder",
     [](LocalSync& b) {
       auto& t = F(b);
       const fs::path outside = t.folder().parent_path() / "outside.jsonl";
       foreignPullJournal(t, [&](const fs::path& journal) { fs::create_symlink(outside, journal); },
                          "a symbolic link");
       EXPECT_FALSE(fs::exists(outside));
     }},
    {"APullJournalThatIsADirectoryIsNamedForRemoval",
     [](LocalSync& b) {
       foreignPullJournal(F(b), [](const fs::path& journal) { fs::create_directory(journal); }, "a directory");
     }},
    {"AServiceClockMoreThanAYearAwayIsSaidOnEveryPass",
     [](LocalSync& b) {
       auto& t = F(b);
       t.fake().setClockOffset(-std::chrono::hours(24 * 400));
       t.service().add("Far");
       for (int pass = 0; pass < 2; ++pass) {
         RunResult result = t.sync();
         EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
         EXPECT_EQ(result.err, "Warning: the service's clock is 400 days behind this machine's, more than a year "
                               "apart; changes on the service may not be pulled until one of the clocks is set "
                               "right\n");
       }
     }},
    // Write-ahead records: creates found again only by what they sent,
    // updates and pulls known as this client's own after a lost reply or a
    // kill, and a digest that sees every field the file shows.
    colleagueAfterLostCreate("AFailedCreateDoesNotAdoptAColleaguesTaskOfTheSameTitle",
                             LostCreate::ServerError, Colleague::SameTitle),
    colleagueAfterLostCreate("ACreateLostWithItsConnectionDoesNotAdoptAColleaguesTaskOfTheSameTitle",
                             LostCreate::DroppedConnection, Colleague::SameTitle),
    colleagueAfterLostCreate("ACreateDroppedByAKilledPassDoesNotAdoptAColleaguesTaskOfTheSameTitle",
                             LostCreate::KilledThenDropped, Colleague::SameTitle),
    colleagueAfterLostCreate("AFailedCreateEditedMeanwhileLeavesAColleaguesTaskOfTheSameTitleAsItIs",
                             LostCreate::ServerError, Colleague::SameTitle, true),
    colleagueAfterLostCreate("AFailedCreateDoesNotAdoptAColleaguesLaterTaskChangedSince",
                             LostCreate::ServerError, Colleague::SameTitleMinuteLaterChanged),
    colleagueAfterLostCreate("AFailedCreateDoesNotAdoptAColleaguesTaskOfTheSameTitleStampedTwice",
                             LostCreate::ServerError, Colleague::SameTitleStampedTwice),
    colleagueAfterLostCreate("ACreateLostWithItsConnectionDoesNotAdoptAColleaguesTaskOfTheSameTitleStampedTwice",
                             LostCreate::DroppedConnection, Colleague::SameTitleStampedTwice),
    colleagueAfterLostCreate("ACreateDroppedByAKilledPassDoesNotAdoptAColleaguesTaskOfTheSameTitleStampedTwice",
                             LostCreate::KilledThenDropped, Colleague::SameTitleStampedTwice),
    colleagueAfterLostCreate("AFailedCreateDoesNotAdoptAColleaguesTaskEditedInsideTheRequestsWindow",
                             LostCreate::ServerError, Colleague::SameTitleEditedSoon),
    colleagueAfterLostCreate("AFailedCreateDoesNotAdoptAnIdenticalTaskMadeAfterItsFailureWasSeen",
                             LostCreate::ServerError, Colleague::IdenticalLater),
    colleagueAfterLostCreate("WithoutADateHeaderAFailedCreateDoesNotAdoptAColleaguesLaterTask",
                             LostCreate::ServerError, Colleague::SameTitleLaterWithoutDate),
    colleagueAfterLostCreate("WithoutAnyReadingOfTheServicesClockAFailedCreateAdoptsNothing",
                             LostCreate::ServerError, Colleague::IdenticalWithoutDate),
    {"AnOrphanAColleagueRetitledGivesASecondTaskAndAWarning",
     [](LocalSync& b) {
       auto& t = F(b);
       RunResult next = createKilledThen(t, [&] { t.service().edit(kFirstTask, "Retitled by a colleague"); }, 2);
       EXPECT_EQ(t.service().task(kFirstTask)["title"], "Retitled by a colleague");
       const std::string second = "aaaaaaaa-0000-4000-8000-000000000002";
       EXPECT_EQ(t.service().task(second)["title"], "My new task");
       EXPECT_NE(readFile(t.folder() / "Mine.md").find("\nid: " + second + "\n"), std::string::npos);
       EXPECT_EQ(next.err, madeBeside("Mine.md", "Retitled by a colleague", kFirstTask));
     }},
    {"AnOrphanChangedOnBothSidesGivesASecondTaskAndLosesNeitherText",
     [](LocalSync& b) {
       auto& t = F(b);
       const fs::path file = t.folder() / "Mine.md";
       RunResult next = createKilledThen(t, [&] {
         t.service().edit(kFirstTask, "Retitled by a colleague");
         writeFile(file, "My new task, revised\n");
       }, 2);
       EXPECT_EQ(t.service().task(kFirstTask)["title"], "Retitled by a colleague");
       EXPECT_EQ(t.service().task(kFirstTask)["description"], "My new task");
       const std::string second = "aaaaaaaa-0000-4000-8000-000000000002";
       EXPECT_EQ(t.service().task(second)["description"], "My new task, revised");
       const std::string text = readFile(file);
       EXPECT_NE(text.find("\nid: " + second + "\n"), std::string::npos) << text;
       EXPECT_TRUE(text.ends_with("\nMy new task, revised\n")) << text;
       EXPECT_NE(next.err.find("beside the similar task \"Retitled by a colleague\" (" + kFirstTask + ")"),
                 std::string::npos)
           << next.err;
     }},
    {"AnOrphanAColleagueRetitledIsNamedByThePassThatAdoptsTheSecondTaskAfterAKill",
     [](LocalSync& b) {
       auto& t = F(b);
       ASSERT_EQ(t.sync().exitCode, 0);
       writeFile(t.folder() / "Mine.md", "My new task\n");
       auto create = [&t](const RecordedRequest& r) { return t.service().create(r); };
       t.killWhileHeld("POST", "/api/v1/todolist", create, [&t] { return t.service().creates == 1; });
       t.service().edit(kFirstTask, "Retitled by a colleague");
       // The pass that makes the second task, and would say so, is killed
       // before its reply.
       t.killWhileHeld("POST", "/api/v1/todolist", create, [&t] { return t.service().creates == 2; });
       RunResult next = t.sync();
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_EQ(t.service().creates, 2);
       const std::string second = "aaaaaaaa-0000-4000-8000-000000000002";
       EXPECT_NE(readFile(t.folder() / "Mine.md").find("\nid: " + second + "\n"), std::string::npos);
       EXPECT_EQ(next.err, madeBeside("Mine.md", "Retitled by a colleague", kFirstTask));
     }},
    {"AnOrphanPulledToAFileOfItsOwnGivesASecondTaskAndAWarning",
     [](LocalSync& b) {
       auto& t = F(b);
       ASSERT_EQ(t.sync().exitCode, 0);
       writeFile(t.folder() / "Mine.md", "My new task\n");
       t.killWhileHeld("POST", "/api/v1/todolist", [&t](const RecordedRequest& r) { return t.service().create(r); },
                       [&t] { return t.service().creates == 1; });
       // The next pass lists the orphan, but its look for what the killed
       // pass made fails: its pull writes the orphan to a file of its own.
       int queries = 0;
       t.service().onReply = [&queries](const RecordedRequest& r, testing_support::Reply& reply) {
         if (r.path == "/api/v1/todolist/query" && ++queries == 2) {
           reply = testing_support::Reply::json(500, R"({"message":"try later"})");
         }
       };
       EXPECT_EQ(t.sync().exitCode, 1);
       ASSERT_EQ(queries, 2);
       t.service().onReply = nullptr;
       RunResult next = t.sync();
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_EQ(t.service().creates, 2);
       EXPECT_NE(readFile(t.folder() / "Mine.md").find("\nid: aaaaaaaa-0000-4000-8000-000000000002\n"),
                 std::string::npos);
       EXPECT_EQ(next.err, madeBeside("Mine.md", "My new task", kFirstTask));
     }},
    {"AFullPassLeavesTheTaskALostCreateMadeToThePassThatAdoptsIt",
     [](LocalSync& b) { lostCreateThenFullPass(F(b), false); }},
    {"AFullPassWritesNoSecondFileOfALostCreatesTaskThatAColleagueEditsAndDeletes",
     [](LocalSync& b) { lostCreateThenFullPass(F(b), true); }},
    {"ARecordedBesideIdWithTerminalEscapesNamesNothing",
     [](LocalSync& b) { recordedBesideEntry(F(b), RecordedBeside::Escapes); }},
    {"ARecordedBesideIdOfAnUnrelatedTaskNamesNothing",
     [](LocalSync& b) { recordedBesideEntry(F(b), RecordedBeside::Unrelated); }},
    {"ARecordedBesideIdOfATaskLikeTheOneMadeIsNamed",
     [](LocalSync& b) { recordedBesideEntry(F(b), RecordedBeside::Twin); }},
    {"ANoteAColleagueEditedAfterItsAdditionWasLostIsAddedAgainWithAWarning",
     [](LocalSync& b) { noteAddKilledThenEdited(F(b), false); }},
    {"ANoteAColleagueEditedIsNamedByThePassThatAdoptsTheSecondNoteAfterAKill",
     [](LocalSync& b) { noteAddKilledThenEdited(F(b), true); }},
    {"ANoteAColleagueEditedAndAPullWroteToAFileOfItsOwnIsAddedAgainWithAWarning",
     [](LocalSync& b) { noteAddKilledThenEdited(F(b), false, true); }},
    {"AnOrphanOnAServiceThatStampsTwiceIsAdoptedAndCountedSo",
     [](LocalSync& b) {
       auto& t = F(b);
       t.service().updateLag = std::chrono::milliseconds(3);
       RunResult next = createKilledThen(t, [] {});
       EXPECT_EQ(next.out, "\nSync complete: 1 adopted\n");
       EXPECT_EQ(next.err, "");
       EXPECT_NE(readFile(t.folder() / "Mine.md").find("\nid: " + kFirstTask + "\n"), std::string::npos);
       EXPECT_EQ(t.service().task(kFirstTask)["description"], "My new task");
     }},
    {"ANewTaskWhosePassWasKilledAfterItsCreateTakesTheUsersNextEditWithoutAConflict",
     [](LocalSync& b) {
       auto& t = F(b);
       RunResult next;
       const std::string mine = createdThenKilledAtTheNextRead(t, [] {}, next);
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_EQ(next.err, "");
       EXPECT_EQ(next.out, "\nSync complete: 2 pushed\n");
       EXPECT_EQ(t.service().task(mine)["description"], "My new task\n\nmore");
     }},
    {"ANewTaskWhosePassWasKilledAfterItsCreateTakesTheUsersNextEditInAPushOnlyPass",
     [](LocalSync& b) {
       auto& t = F(b);
       RunResult next;
       const std::string mine = createdThenKilledAtTheNextRead(t, [] {}, next, {"--push"});
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_EQ(next.err, "");
       EXPECT_EQ(t.service().task(mine)["description"], "My new task\n\nmore");
       EXPECT_EQ(t.service().task(kFirstTask)["description"], "planned");
     }},
    {"ANewTaskAColleagueEditedAfterItsCreatesPassWasKilledIsAConflict",
     [](LocalSync& b) {
       auto& t = F(b);
       RunResult next;
       const std::string mine =
           createdThenKilledAtTheNextRead(t, [&] { t.service().edit("aaaaaaaa-0000-4000-8000-000000000002", "Theirs"); }, next);
       EXPECT_EQ(next.exitCode, 1) << testing::PrintToString(next);
       EXPECT_NE(next.out.find("1 conflicts detected:\n  Mine.md\n"), std::string::npos) << next.out;
       EXPECT_EQ(t.service().task(mine)["title"], "Theirs");
       EXPECT_EQ(t.service().task(mine)["description"], "My new task");
     }},
    {"AFilePulledByAKilledPassIsNotTakenForALocalEdit",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = pulledByAKilledPass(t);
       t.service().edit(id, "Plan theirs again");
       RunResult next = t.sync();
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_EQ(t.service().task(id)["title"], "Plan theirs again");
       EXPECT_NE(readFile(t.folder() / "Plan.md").find("title: Plan theirs again\n"), std::string::npos)
           << readFile(t.folder() / "Plan.md");
     }},
    {"AnUpdateWhoseReplyALostKillTookIsNoConflictForTheNextEdit",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = updateKilledWhileHeld(t);
       const fs::path file = t.folder() / "Plan.md";
       writeFile(file, "---\nid: " + id + "\ntitle: Plan mine again\nstatus: todo\n---\n");
       RunResult next = t.sync();
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_EQ(next.err, "");
       EXPECT_EQ(t.service().task(id)["title"], "Plan mine again");
       EXPECT_NE(readFile(file).find("title: Plan mine again\n"), std::string::npos) << readFile(file);
     }},
    {"AnUpdateWhoseReplyWasDroppedIsNoConflictForTheNextEdit",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Plan");
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "Plan.md";
       writeFile(file, "---\nid: " + id + "\ntitle: Plan mine\nstatus: todo\n---\n");
       const std::string update = "/api/v1/todolist/" + id;
       {
         testing_support::ReplyDropper dropper(t.fake().url(), [&](std::string_view method, std::string_view target) {
           return method == "POST" && target == update;
         }, testing_support::ReplyDropper::When::AnyConnection);
         // The task is read back at once: the service took the change.
         RunResult dropped = t.syncVia(dropper.url());
         EXPECT_EQ(dropped.exitCode, 0) << testing::PrintToString(dropped);
         ASSERT_EQ(dropper.dropped(), 1);
       }
       ASSERT_EQ(t.service().task(id)["title"], "Plan mine");
       writeFile(file, "---\nid: " + id + "\ntitle: Plan mine again\nstatus: todo\n---\n");
       RunResult next = t.sync();
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_EQ(next.err, "");
       EXPECT_EQ(t.service().task(id)["title"], "Plan mine again");
     }},
    {"ANoteUpdateWhoseReplyWasDroppedIsNoConflictForTheNextEdit",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string note = e2e::SyncService::noteID(1);
       const std::string id = taskWithANote(t, "", note);
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "Task-Findings.md";
       auto save = [&](const std::string& body) {
         writeFile(file, "---\nid: " + note + "\ntask_id: " + id + "\n---\n\n" + body + "\n");
       };
       save("Findings, first");
       const std::string update = "/api/v1/todolist/" + id + "/notes/" + note;
       {
         testing_support::ReplyDropper dropper(t.fake().url(), [&](std::string_view method, std::string_view target) {
           return method == "POST" && target == update;
         }, testing_support::ReplyDropper::When::AnyConnection);
         (void)t.syncVia(dropper.url());
         ASSERT_EQ(dropper.dropped(), 1);
       }
       ASSERT_EQ(t.service().task(id)["notes"][0]["content"], "Findings, first");
       save("Findings, second");
       RunResult next = t.sync();
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_EQ(next.err, "");
       EXPECT_EQ(t.service().task(id)["notes"][0]["content"], "Findings, second");
     }},
    {"AColleaguesDescriptionAfterAnUpdateALostKillTookIsPulled",
     [](LocalSync& b) { lostUpdateThenColleaguesDescription(F(b), false); }},
    {"AColleaguesDescriptionAfterAnUpdateALostKillTookMeetsTheNextEditAsAConflict",
     [](LocalSync& b) { lostUpdateThenColleaguesDescription(F(b), true); }},
    {"AColleaguesLineAfterAnUpdateWhoseReplyWasDroppedIsPulled",
     [](LocalSync& b) { droppedReplyThenColleaguesLine(F(b), false, {}); }},
    {"AColleaguesLineAfterAnUpdateWhoseReplyWasDroppedIsKeptByKeepLocal",
     [](LocalSync& b) { droppedReplyThenColleaguesLine(F(b), false, {"--keep-local"}); }},
    {"AColleaguesLineAfterANoteUpdateWhoseReplyWasDroppedIsPulled",
     [](LocalSync& b) { droppedReplyThenColleaguesLine(F(b), true, {}); }},
    {"AColleaguesLineAfterANoteUpdateWhoseReplyWasDroppedIsKeptByKeepLocal",
     [](LocalSync& b) { droppedReplyThenColleaguesLine(F(b), true, {"--keep-local"}); }},
    {"AColleaguesDeadlineChangeIsPulled",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Plan");
       ASSERT_EQ(t.sync().exitCode, 0);
       t.service().set(id, "deadline", "2030-05-01T00:00:00Z");
       RunResult next = t.sync();
       EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
       EXPECT_NE(readFile(t.folder() / "Plan.md").find("\ndeadline: \"2030-05-01\"\n"), std::string::npos)
           << readFile(t.folder() / "Plan.md");
     }},
    // The file records, the state reader and the pass's output.
    {"AnEditWhoseTimeIsPutBackIsSentInPlaceOrRenamedOver",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string inPlace = t.service().add("Plan");
       const std::string renamed = t.service().add("Memo");
       ASSERT_EQ(t.sync().exitCode, 0);
       // Read back once, so both records hold.
       ASSERT_EQ(t.sync().exitCode, 0);
       struct Edit {
         std::string id, file, from, to;
         bool renameOver;
       };
       const Edit edits[] = {{inPlace, "Plan.md", "title: Plan\n", "title: Plot\n", false},
                             {renamed, "Memo.md", "title: Memo\n", "title: Mama\n", true}};
       for (const auto& e : edits) {
         const fs::path file = t.folder() / e.file;
         const auto time = fs::last_write_time(file);
         std::string text = readFile(file);
         text.replace(text.find(e.from), e.from.size(), e.to);
         // Same size, and the time put back as touch -r, cp -p or rsync -t do.
         const fs::path written = e.renameOver ? t.folder() / ("." + e.file + ".new") : file;
         writeFile(written, text);
         fs::last_write_time(written, time);
         if (e.renameOver) fs::rename(written, file);
       }
       RunResult result = t.sync();
       EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
       EXPECT_EQ(t.service().task(inPlace)["title"], "Plot");
       EXPECT_EQ(t.service().task(renamed)["title"], "Mama");
     }},
    {"AnEditInTheTickItsFileWasReadIsSent",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Plan");
       ASSERT_EQ(t.sync().exitCode, 0);
       ASSERT_EQ(t.sync().exitCode, 0);
       const fs::path file = t.folder() / "Plan.md";
       const auto time = fs::last_write_time(file);
       std::string text = readFile(file);
       text.replace(text.find("title: Plan\n"), 12, "title: Plot\n");
       writeFile(file, text);
       fs::last_write_time(file, time);
       // On a file system stamping whole seconds, a pass that read the file
       // in the second of this edit recorded the very times it has now,
       // taken on the file system's clock in that same second.
       struct stat st {};
       ASSERT_EQ(::stat(file.c_str(), &st), 0);
       const long long ctime = st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec;
       const fs::path statePath = t.folder() / ".qv-sync-state.json";
       auto state = nlohmann::json::parse(readFile(statePath));
       // The record: size, modification time, change time, inode, the time
       // it was recorded, then the digest and the rest.
       auto& record = state["files"]["Plan.md"];
       ASSERT_TRUE(record.is_string()) << record;
       std::istringstream fields(record.get<std::string>());
       std::string size, mtime, unused, rest;
       fields >> size >> mtime >> unused >> unused >> unused;
       std::getline(fields, rest);
       record = size + " " + mtime + " " + std::to_string(ctime) + " " + std::to_string(st.st_ino) + " " +
                std::to_string(ctime) + rest;
       writeFile(statePath, state.dump());
       RunResult result = t.sync();
       EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
       EXPECT_EQ(t.service().task(id)["title"], "Plot");
     }},
    {"AStateFileNestedTooDeepOrWithEveryEntryRefusedIsALostHistorySaidWithItsReason",
     [](LocalSync& b) {
       auto& t = F(b);
       t.service().add("Plan");
       ASSERT_EQ(t.sync().exitCode, 0);
       struct Damage {
         std::string text, reason;
       };
       const Damage damages[] = {
           {R"({"files":)" + std::string(1000000, '[') + std::string(1000000, ']') + "}",
            "JSON nested deeper than 256 levels"},
           {R"({"files":{"Plan.md":"junk"},"tasks":{"Plan":[1,"",""]}})", "none of its entries can be read"},
       };
       for (const auto& d : damages) {
         writeFile(t.folder() / ".qv-sync-state.json", d.text);
         RunResult result = t.sync();
         EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
         EXPECT_EQ(result.err, "Warning: the sync history in .qv-sync-state.json was lost (" + d.reason +
                                   "); files that differ from the service are treated as conflicts, so nothing is "
                                   "overwritten silently\n");
       }
     }},
    {"OnATerminalAWarningStartsALineOfItsOwn",
     [](LocalSync& b) {
       auto& t = F(b);
       writeFile(t.folder() / "Bad.md", "---\ntitle: [x\n---\n");
       const std::string shown = t.onTerminal(1);
       EXPECT_NE(shown.find("\r\x1b[K  [scan] Scanning local filesystem...\r\x1b[KWarning: skipping Bad.md: "),
                 std::string::npos)
           << shown;
     }},
    // A frontmatter is read whole or not at all; the folder's own files are
    // regular files; a watch loop ends as its user asks.
    {"AFileWhoseFrontmatterCannotBeReadOnAnyLineKeepsItsTaskAndTheUsersWords",
     [](LocalSync& b) {
       unreadableFrontmatterKeepsEveryFile(F(b), {
                                                     {"status: todo\n", "status: [in-progress\n", ""},
                                                     {"status: todo\n", "status: 'in-progress\n", ""},
                                                     {"status: todo\n", "status: todo\ntags: [docs, release\n", ""},
                                                     // Read as YAML, but not as the text or list of
                                                     // text the keys hold.
                                                     {"status: todo\n", "status: [in-progress]\n", ""},
                                                     {"status: todo\n", "status: todo\ntags: docs\n", ""},
                                                     {"status: todo\n", "status: todo\ntags: [docs, 2]\n", ""},
                                                 });
     }},
    // A line break to YAML that is none to a line reader: the value's rest
    // is a line of its own, which is no key.
    {"AUnicodeLineBreakInsideAPlainValueKeepsTheFileAndTheUsersWords",
     [](LocalSync& b) {
       const std::string notValid = "its frontmatter is not valid YAML: ";
       unreadableFrontmatterKeepsEveryFile(F(b), {
                                                     {"status: todo\n", "status: todo\u0085soon\n", notValid},
                                                     {"status: todo\n", "status: todo\u2028soon\n", notValid},
                                                     {"status: todo\n", "status: todo\u2029soon\n", notValid},
                                                 });
     }},
    {"ADeadlineThatIsNoDateOrTimeKeepsTheFileWithTheWarningTheReadmeStates",
     [](LocalSync& b) {
       unreadableFrontmatterKeepsEveryFile(
           F(b), {{"status: todo\n", "deadline: next friday\nstatus: todo\n",
                   "its deadline \"next friday\" is not a date or a time (such as 2026-03-01 or "
                   "2026-03-01T17:00:00+01:00)\n"},
                  {"status: todo\n", "deadline: \"2026-02-30\"\nstatus: todo\n",
                   "its deadline \"2026-02-30\" is not a date or a time (such as 2026-03-01 or "
                   "2026-03-01T17:00:00+01:00)\n"}});
     }},
    {"ATypedDeadlineIsSentWithTheUpdateAndItsEchoIsNeitherPulledNorAConflict",
     [](LocalSync& b) { typedDeadlineIsSent(F(b)); }},
    {"ALockThatIsNotARegularFileIsNamedForRemovalAndNothingIsMadeOutside",
     [](LocalSync& b) { foreignOwnFile(F(b), ".qv-sync.lock", "lock", ""); }},
    {"ASyncStateThatIsNotARegularFileIsNamedForRemoval",
     [](LocalSync& b) { foreignOwnFile(F(b), ".qv-sync-state.json", "sync state", "sync failed: "); }},
    {"SyncMetadataThatIsNotARegularFileIsNamedForRemoval",
     [](LocalSync& b) {
       foreignOwnFile(F(b), ".qv-sync-meta.json", "sync metadata", "sync failed: failed to read metadata: ");
     }},
    {"AGuideThatIsNotARegularFileIsNamedForRemoval",
     [](LocalSync& b) { foreignOwnFile(F(b), "QVSYNC.md", "guide", "sync failed: "); }},
    {"APullJournalThatIsASocketIsNamedForRemoval",
     [](LocalSync& b) { foreignPullJournal(F(b), putSocket, "not a regular file"); }},
    // What a pass says is what it did, and how to mend what it refused.
    {"AValueOfTheWrongTypeIsRefusedSayingHowToMendItAsTheReadmeShows",
     [](LocalSync& b) {
       auto& t = F(b);
       ASSERT_EQ(t.sync().exitCode, 0);
       writeFile(t.folder() / "Alpha.md", "---\ntitle: Alpha\ntags: [2026]\n---\n\nAlpha words\n");
       RunResult result = t.sync();
       EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
       EXPECT_EQ(result.out, "\nSync incomplete: 1 file refused\n");
       const std::string warning =
           "Warning: skipping Alpha.md: its tags are not a list of text (put 2026 in quotes: \"2026\")";
       EXPECT_EQ(result.err, warning + "\nError: 1 file was refused\n");
       EXPECT_EQ(t.service().size(), 0u);
       std::string readme = readFile(QV_README);
       std::replace(readme.begin(), readme.end(), '\n', ' ');
       EXPECT_NE(readme.find("\"" + warning + "\""), std::string::npos);
     }},
    {"NewNoteFilesAreCountedInTheSummary",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string id = t.service().add("Plan");
       ASSERT_EQ(t.sync().exitCode, 0);
       int files = 0;
       for (int notes : {2, 1}) {
         for (int i = 0; i < notes; ++i) {
           ++files;
           writeFile(t.folder() / fmt::format("Finding {}.md", files),
                     "---\ntask_id: " + id + "\n---\n\nFinding " + std::to_string(files) + "\n");
         }
         RunResult result = t.sync();
         EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
         EXPECT_EQ(result.out, notes == 1 ? "\nSync complete: 1 note added\n" : "\nSync complete: 2 notes added\n");
         EXPECT_EQ(t.service().noteCount(id), static_cast<std::size_t>(files));
       }
     }},
    {"ASecondInterruptEndsAWatchPassThatWaitsOnTheService",
     [](LocalSync& b) { watchEndsAtOnce(F(b), {SIGINT, SIGINT}); }},
    {"AQuitSignalEndsAWatchPassThatWaitsOnTheService", [](LocalSync& b) { watchEndsAtOnce(F(b), {SIGQUIT}); }},
    {"AnInterruptDuringAWatchPassIsNoError",
     [](LocalSync& b) {
       HeldWatch held(F(b));
       held.send(SIGINT);
       held.release();
       RunResult ended = held.watch().wait();
       EXPECT_EQ(ended.exitCode, 0) << testing::PrintToString(ended);
       EXPECT_EQ(ended.err, "");
       EXPECT_TRUE(ended.out.ends_with("\n\nReceived interrupt, shutting down...\nWatch stopped.\n")) << ended.out;
       EXPECT_EQ(F(b).service().creates, 1);
     }},
    // A service version is this client's own only when its content is;
    // what push never clears is said.
    {"ANoteEditPushedByThisClientIsNotPulledBack", [](LocalSync& b) { notePushedThen(F(b), false, false); }},
    {"ANoteEditPushedByThisClientIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { notePushedThen(F(b), false, true); }},
    {"ANewNoteAddedByThisClientIsNotPulledBack", [](LocalSync& b) { notePushedThen(F(b), true, false); }},
    {"ANewNoteAddedByThisClientIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { notePushedThen(F(b), true, true); }},
    {"AColleaguesEditStampedInTheSecondOfOurPushIsPulledAndKept",
     [](LocalSync& b) { colleagueInTheSameSecond(F(b), true); }},
    {"AColleaguesEditStampedInTheSecondOfOurPullIsPulledAndKept",
     [](LocalSync& b) { colleagueInTheSameSecond(F(b), false); }},
    {"AColleaguesEditStampedInTheSecondOfAKilledPullsCheckpointIsPulledWhenItResumes",
     [](LocalSync& b) { colleagueInTheSecondOfTheCheckpoint(F(b)); }},
    {"AnEmptiedBodyOrTagListIsSaidToStayOnTheServiceAndCountedOnlyWithAnotherChange",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string alpha = t.service().add("Alpha", "Alpha words");
       const std::string beta = t.service().add("Beta", "Beta words");
       t.service().set(beta, "tags", nlohmann::json::array({"x"}));
       const std::string gamma = t.service().add("Gamma", "Gamma words");
       ASSERT_EQ(t.sync().exitCode, 0);
       writeFile(t.folder() / "Alpha.md", "---\nid: " + alpha + "\ntitle: Alpha\nstatus: todo\n---\n");
       writeFile(t.folder() / "Beta.md", "---\nid: " + beta + "\ntitle: Beta\nstatus: todo\n---\n\nBeta words\n");
       writeFile(t.folder() / "Gamma.md", "---\nid: " + gamma + "\ntitle: Gamma mine\nstatus: todo\n---\n");
       RunResult result = t.sync();
       EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
       EXPECT_EQ(result.out, "\nSync complete: 1 pushed\n");
       EXPECT_EQ(result.err,
                 "Warning: Alpha.md has no description; the service keeps its description, which qv never clears\n"
                 "Warning: Beta.md has no tags; the service keeps its tags, which qv never clears\n"
                 "Warning: Gamma.md has no description; the service keeps its description, which qv never clears\n");
       EXPECT_EQ(t.service().task(alpha)["description"], "Alpha words");
       EXPECT_EQ(t.service().task(beta)["tags"], nlohmann::json::array({"x"}));
       EXPECT_EQ(t.service().task(gamma)["title"], "Gamma mine");
       EXPECT_EQ(t.service().task(gamma)["description"], "Gamma words");
       // Said once: the next pass has nothing to do.
       RunResult idle = t.sync();
       EXPECT_EQ(idle.exitCode, 0) << testing::PrintToString(idle);
       EXPECT_EQ(idle.out, "\nSync complete: nothing to sync.\n");
       EXPECT_EQ(idle.err, "");
     }},
    // After a note-only push the record is the service's own content with
    // the note as sent; nothing is read from the files after the request.
    {"ANoteEditOfATaskWhoseTextEndsInALineFeedIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { notePushedOverServiceText(F(b), ServiceText::DescriptionEndsInALineFeed); }},
    {"ANoteEditOfATaskWhoseTextEndsInALineFeedIsNotPulledBack",
     [](LocalSync& b) { notePushedOverServiceText(F(b), ServiceText::DescriptionEndsInALineFeed, false); }},
    {"ANoteEditOfATaskWhoseTextEndsInALineFeedStampedTwiceIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { notePushedOverServiceText(F(b), ServiceText::DescriptionEndsInALineFeedStampedTwice); }},
    {"ANoteEditBesideAnotherNoteEndingInALineFeedIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { notePushedOverServiceText(F(b), ServiceText::AnotherNoteEndsInALineFeed); }},
    {"ANoteEditOfATaskWhoseStatusTheFilesNormaliseIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { notePushedOverServiceText(F(b), ServiceText::StatusTheFilesNormalise); }},
    {"ANoteEditOfATaskWithADeadlineTypedInItsFileIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { notePushedOverServiceText(F(b), ServiceText::DeadlineTypedInTheFile); }},
    {"ANoteEditOfATaskWhoseTagsTheUserEmptiedIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { notePushedOverServiceText(F(b), ServiceText::TagsTheUserEmptied); }},
    {"ABodyEditedWhileANoteReplyIsHeldIsPushedByTheNextPass",
     [](LocalSync& b) { bodyEditedWhileTheNoteReplyIsHeld(F(b), false); }},
    {"ABodyEditedWhileANoteReplyIsHeldOnAServiceThatStampsTwiceIsPushedByTheNextPass",
     [](LocalSync& b) { bodyEditedWhileTheNoteReplyIsHeld(F(b), true); }},
    {"ANewNoteWhoseCreateReplyWasLostIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { noteCreateLostThenBodyEdited(F(b), false); }},
    {"ANewNoteWhoseCreateReplyAKillTookIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { noteCreateLostThenBodyEdited(F(b), true); }},
    {"APendingUpdateReplacedByALaterKilledPassIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { pendingUpdateReplacedByALaterPass(F(b), false); }},
    {"APendingUpdateReplacedByALaterKilledPushOnlyPassIsNoConflictForTheNextBodyEdit",
     [](LocalSync& b) { pendingUpdateReplacedByALaterPass(F(b), true); }},
    // A state the last release wrote keeps the meaning it had there.
    {"ALastReleasesRecordOfANoteOnlyPushIsNoConflictForABodyLine",
     [](LocalSync& b) { lastReleaseNotePushThen(F(b), AfterUpgrade::BodyLine, false); }},
    {"ALastReleasesRecordOfANoteOnlyPushIsNoConflictForANoteLine",
     [](LocalSync& b) { lastReleaseNotePushThen(F(b), AfterUpgrade::NoteLine, false); }},
    {"ALastReleasesRecordOfANoteOnlyPushIsNoConflictForABodyLineAfterFifteenMinutes",
     [](LocalSync& b) { lastReleaseNotePushThen(F(b), AfterUpgrade::BodyLine, true); }},
    {"ALastReleasesRecordOfANoteOnlyPushIsNoConflictForANoteLineAfterFifteenMinutes",
     [](LocalSync& b) { lastReleaseNotePushThen(F(b), AfterUpgrade::NoteLine, true); }},
    {"ALastReleasesRecordOfANoteOnlyPushOverATextEndingInALineFeedIsNoConflictForABodyLine",
     [](LocalSync& b) { lastReleaseNotePushThen(F(b), AfterUpgrade::BodyLine, false, true); }},
    {"ALastReleasesRecordOfANoteOnlyPushStillMeetsAColleaguesEditAsAConflict",
     [](LocalSync& b) { lastReleaseNotePushThen(F(b), AfterUpgrade::ColleaguesEditAndBodyLine, false); }},
    // A file refused is said until it is mended or removed.
    {"ARefusedFileIsSaidOnEveryPassAndNothingOfItIsSent",
     [](LocalSync& b) { refusedFilesAreSaidOnEveryPass(F(b)); }},
    // A refused file is never written over: its task's change on the
    // service waits for it.
    {"ATaskFileInLatin1IsNotWrittenOverByAColleaguesEditOfItsText",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Body, RefusedFor::Latin1, TheirChange::Text); }},
    {"ATaskFileInLatin1IsNotWrittenOverByAColleaguesRetitle",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Body, RefusedFor::Latin1, TheirChange::Title); }},
    {"ATaskFileInLatin1IsNotWrittenOverByANoteAddedOnTheService",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Body, RefusedFor::Latin1, TheirChange::NewNote); }},
    {"ANoteFileInLatin1IsNotWrittenOverByAColleaguesEditOfItsText",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Note, RefusedFor::Latin1, TheirChange::Text); }},
    {"ANoteFileInLatin1IsNotWrittenOverByAColleaguesRetitle",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Note, RefusedFor::Latin1, TheirChange::Title); }},
    {"ANoteFileInLatin1IsNotWrittenOverByANoteAddedOnTheService",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Note, RefusedFor::Latin1, TheirChange::NewNote); }},
    {"ATaskFileOverTheSizeLimitIsNotWrittenOverByAColleaguesEditOfItsText",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Body, RefusedFor::Size, TheirChange::Text); }},
    {"ATaskFileOverTheSizeLimitIsNotWrittenOverByAColleaguesRetitle",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Body, RefusedFor::Size, TheirChange::Title); }},
    {"ATaskFileOverTheSizeLimitIsNotWrittenOverByANoteAddedOnTheService",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Body, RefusedFor::Size, TheirChange::NewNote); }},
    {"ANoteFileOverTheSizeLimitIsNotWrittenOverByAColleaguesEditOfItsText",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Note, RefusedFor::Size, TheirChange::Text); }},
    {"ANoteFileOverTheSizeLimitIsNotWrittenOverByAColleaguesRetitle",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Note, RefusedFor::Size, TheirChange::Title); }},
    {"ANoteFileOverTheSizeLimitIsNotWrittenOverByANoteAddedOnTheService",
     [](LocalSync& b) { refusedFileWhileTheServiceChanges(F(b), AlphaEdit::Note, RefusedFor::Size, TheirChange::NewNote); }},
    {"AKeepLocalNeverBringsTheColleaguesSideIntoARefusedNoteFile",
     [](LocalSync& b) { keepLocalBesideARefusedNote(F(b)); }},
    {"AKeepRemoteBesideARefusedNoteFileSaysTheChangeWaitsNotThatItIsKept",
     [](LocalSync& b) { keepRemoteBesideARefusedNote(F(b)); }},
    // Links a pull writes name the files the pull writes.
    {"AFirstPullsLinksToATaskAndANotePulledInTheSamePassNameTheirFiles",
     [](LocalSync& b) { firstPullLinksNameTheFilesWritten(F(b)); }},
    // What a pass sends is what its summary says.
    {"AnEditThatOnlyEmptiesTagsSendsNothing", [](LocalSync& b) { onlyEmptiedTags(F(b), false); }},
    {"AnEditThatEmptiesTagsBesideANoteEditSendsOnlyTheNote", [](LocalSync& b) { onlyEmptiedTags(F(b), true); }},
    // A read that proves decides: what the service holds when a change is
    // about to go out is the record, this client's own (whole or so far),
    // or a change on the service.
    {"AColleaguesDescriptionEditReleasedBetweenTheListingAndTheReadBackIsAConflict",
     [](LocalSync& b) { colleagueBetweenTheListingAndTheReadBack(F(b), AlphaEdit::Body); }},
    {"AColleaguesNoteEditReleasedBetweenTheListingAndTheReadBackIsAConflict",
     [](LocalSync& b) { colleagueBetweenTheListingAndTheReadBack(F(b), AlphaEdit::Note); }},
    {"AColleaguesEditReleasedBetweenTheListingAndTheReadBackIsPulledWithKeepRemote",
     [](LocalSync& b) { colleagueBetweenTheListingAndTheReadBack(F(b), AlphaEdit::Body, true); }},
    // The read that proves a change's version stands right before its write,
    // however many tasks the pass sends.
    {"AColleaguesSaveOfATaskAlreadySentWhileTheNextIsReadIsNotWrittenOverAndIsPulled",
     [](LocalSync& b) { colleagueSavesTheFirstWhileTheSecondIsRead(F(b)); }},
    {"AColleaguesSaveOfATaskWhileItIsReadIsStillAConflict",
     [](LocalSync& b) { colleagueSavesTheSecondWhileItIsRead(F(b)); }},
    {"AColleaguesSaveOfTheUsersOwnEditWhileTheTaskIsReadIsNoConflict",
     [](LocalSync& b) { colleagueSavesTheSameEditWhileItIsRead(F(b)); }},
    {"KeepLocalDoesNotWriteOverAColleaguesSaveLandingAfterTheListing",
     [](LocalSync& b) { keptLocalOverAVersionSavedAgain(F(b)); }},
    {"KeepLocalNamesANoteFileEditedAlone", [](LocalSync& b) { keepLocalNamesTheEditedFiles(F(b), {AlphaEdit::Note}); }},
    {"KeepLocalNamesEachEditedFileOfTheTask",
     [](LocalSync& b) { keepLocalNamesTheEditedFiles(F(b), {AlphaEdit::Body, AlphaEdit::Note}); }},
    {"AReadBackThatFailsSendsNothingCountsAsFailedAndTheNextPassSendsItWithABodyEdit",
     [](LocalSync& b) { readBackFailsThenBodyEdited(F(b), 500); }},
    {"AReadBackNotFoundOnceIsAskedAgainAndTheNextBodyEditIsNoConflict",
     [](LocalSync& b) { readBackFailsThenBodyEdited(F(b), 404); }},
    {"ANoteEditOfATaskDeletedOnTheServiceIsSaidOnceAndNeverCountedAsPushed",
     [](LocalSync& b) { noteOfADeletedTask(F(b)); }},
    {"APassKilledBetweenATasksUpdateAndItsNotesLeavesTheRestToTheNextPass",
     [](LocalSync& b) { killedBetweenTheTaskAndItsNote(F(b), {}); }},
    {"APassKilledBetweenATasksUpdateAndItsNotesLeavesTheRestToTheNextPushOnlyPass",
     [](LocalSync& b) { killedBetweenTheTaskAndItsNote(F(b), {"--push"}); }},
    {"AStopOnConflictsNamesEveryFileEditedOfEachConflictingTask",
     [](LocalSync& b) {
       auto& t = F(b);
       const std::string alpha = alphaPulled(t, ServiceText::DescriptionEndsInALineFeed);
       const std::string beta = t.service().add("Beta");
       ASSERT_EQ(t.sync().exitCode, 0);
       editAlpha(t, alpha, AlphaEdit::Body, "mine");
       editAlpha(t, alpha, AlphaEdit::Note, "mine");
       writeFile(t.folder() / "Beta.md", "---\nid: " + beta + "\ntitle: Beta mine\nstatus: todo\n---\n");
       t.service().edit(alpha, "Alpha theirs");
       t.service().edit(beta, "Beta theirs");
       const auto before = snapshot(t.folder());
       RunResult stopped = t.sync();
       e2e::expectFailure(stopped, "2 conflicts detected. Use --keep-local or --keep-remote to resolve.",
                          "\n\n2 conflicts detected:\n  Alpha.md\n  Alpha-Findings.md\n  Beta.md\n"
                          "  Use --keep-local or --keep-remote to auto-resolve.\n");
       EXPECT_EQ(snapshot(t.folder()), before);
     }},
};

INSTANTIATE_TEST_SUITE_P(Faults, LocalSyncFault, testing::ValuesIn(kFaults),
                         [](const testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

}  // namespace
