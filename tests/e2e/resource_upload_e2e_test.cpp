// sync resource and upload resource against the fake service's resource
// endpoints and its storage listener: what is uploaded where, with which
// metadata, what a second run leaves alone, and what is refused.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "read_back_states.h"
#include "service_run.h"
#include "sys/sha256.h"
#include "support/eventually.h"
#include "support/host_front.h"
#include "support/hosts_file.h"
#include "support/resource_backend.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace resource_upload_e2e_test {

using testing_support::ResourceBackend;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempHome;
using Json = nlohmann::ordered_json;

// sha256sum of "alpha\n", "bravo!\n" and "alpha!\n".
const std::string kAlphaSHA = "b6a98d9ce9a2d9149288fa3df42d377c3e42737afdcdaf714e33c0a100b51060";
const std::string kBravoSHA = "5cd62f6a5a5c57a1f59df9520820c9af26aa1b1531f798b758f93a05b332c28e";
const std::string kAlphaBangSHA = "46ccd0d5d5fa1077bfe1ab4d62397115300c2e46444e50e9db9f8b5f94660292";

std::string metadataJSON(const std::string& sha, long mtime, int size) {
  return Json{{"sha256", sha}, {"mtime", mtime}, {"size", size}, {"synced", true}}.dump();
}

class ResourceUpload : public ::testing::Test {
 protected:
  ResourceUpload() {
    dir.write("photos/a.txt", "alpha\n");
    dir.write("photos/sub/deeper/b.txt", "bravo!\n");
    dir.write("photos/.hidden", "secret");
    dir.write("photos/.git/config", "x");
    setMTime("photos/a.txt", 1700000000);
    setMTime("photos/sub/deeper/b.txt", 1700000100);
  }

  void setMTime(const std::string& relative, long seconds) const {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes((dir.path() / relative).c_str(), times), 0);
  }

  RunResult run(const std::vector<std::string>& args) const {
    RunOptions options;
    options.env = {{"QV_API_URL", backend.url()}, {"QV_API_KEY", "test-key"}};
    options.workingDir = dir.path().string();
    return testing_support::runQv(args, options);
  }

  // A run of `sync resource photos` with `home` as HOME, so that what one run
  // keeps there is what the next reads.
  RunOptions optionsIn(const TempHome& home) const {
    RunOptions options;
    options.env = {{"QV_API_URL", backend.url()}, {"QV_API_KEY", "test-key"}};
    options.workingDir = dir.path().string();
    options.home = &home;
    return options;
  }

  RunResult sync(const std::vector<std::string>& flags = {}) const {
    std::vector<std::string> args = {"sync", "resource", "photos"};
    args.insert(args.end(), flags.begin(), flags.end());
    return run(args);
  }

  // A service holding a.txt confirmed with `metadata` (not marked synced),
  // and b.txt marked.
  static void seedUnmarkedAlpha(ResourceBackend& service, const std::string& metadata) {
    service.seed({.id = "res-a", .path = "/", .originalName = "a.txt", .fileSize = 6, .metadata = metadata});
    service.store.put("/bucket/res-a", "alpha\n");
    service.seed({.id = "res-b", .path = "/sub/deeper/", .originalName = "b.txt", .fileSize = 7,
                  .metadata = metadataJSON(kBravoSHA, 1700000100, 7)});
  }

  // Writes the note of a.txt's unwritten mark as the last release filed it
  // for a server of this machine on `port`; its path in `home`, or "".
  std::string noteLastReleaseMark(const TempHome& home, const std::string& port) const {
    auto key = sys::FileKey(std::filesystem::canonical(dir.path() / "photos").string() + "\nhttp://this machine:" +
                            port + "/api/v1\n/");
    if (!key) return "";
    const std::string note = ".config/qv/uploads/" + *key + ".pending.json";
    const Json mark = {{"id", "res-a"},       {"folder", "/"},       {"path", "a.txt"},
                       {"sha256", kAlphaSHA}, {"mtime", 1700000000}, {"size", 6}};
    home.write(note, Json{{"marks", Json::array({mark})}}.dump());
    return note;
  }

  std::size_t uploadCount() const { return backend.service.requestsFor("POST", "/api/v1/resources/upload").size(); }

  TempHome dir;
  ResourceBackend backend;
};

const std::string kScanned = "Scanning photos...\nFound 2 files.\nFetching remote resource index...\n";

TEST_F(ResourceUpload, FirstRunUploadsEveryVisibleFileAndASecondRunNothing) {
  e2e::expectSuccess(sync(), kScanned +
                                 "\nSyncing 2 files (0 skipped)...\n"
                                 "  [1/2] a.txt (new) 6 B\n"
                                 "  [2/2] sub/deeper/b.txt (new) 7 B\n"
                                 "\nSync complete: 2 uploaded, 0 skipped, 0 failed\n");
  auto stored = backend.resources();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].path + stored[0].originalName, "/a.txt");
  EXPECT_EQ(stored[1].path + stored[1].originalName, "/sub/deeper/b.txt");
  EXPECT_EQ(backend.bytes(stored[0].id), "alpha\n");
  EXPECT_EQ(backend.bytes(stored[1].id), "bravo!\n");
  EXPECT_EQ(stored[0].metadata, metadataJSON(kAlphaSHA, 1700000000, 6));
  EXPECT_EQ(stored[1].metadata, metadataJSON(kBravoSHA, 1700000100, 7));

  backend.service.clearRequests();
  e2e::expectSuccess(sync(), kScanned + "Nothing to sync. All files are up to date.\n");
  EXPECT_EQ(uploadCount(), 0u);
  // One listing per remote folder, 100 to a page.
  auto listings = backend.service.requestsFor("GET", "/api/v1/resources");
  ASSERT_EQ(listings.size(), 2u);
  EXPECT_EQ(listings[0].queryParam("limit"), "100");
  EXPECT_EQ(listings[0].queryParam("page"), "1");
}

TEST_F(ResourceUpload, TheChangeTestComparesSizeMTimeOrDigest) {
  // One file per case, each "alpha\n" modified at 1700000000, each with a
  // record of its own: a run decides every case at once. The file names give
  // the order of the lines.
  struct Case {
    std::string name;
    std::string metadata;
    std::int64_t size;
    std::string reason;  // empty: the file is up to date
  };
  struct Mode {
    std::string folder;
    std::vector<std::string> flags;
    std::vector<Case> cases;
  };
  const Mode modes[] = {
      {"bytime",
       {},
       {
           {"a-same.txt", metadataJSON("x", 1700000000, 6), 6, ""},
           {"b-mtime-text.txt", R"({"mtime":"1700000000"})", 6, ""},
           {"c-mtime-fraction.txt", R"({"mtime":1700000000.9})", 6, ""},
           {"d-other-mtime.txt", metadataJSON(kAlphaSHA, 1600000000, 6), 6, "mtime changed"},
           {"e-other-size.txt", metadataJSON(kAlphaSHA, 1700000000, 5), 5, "size changed"},
           {"f-no-mtime.txt", R"({"note":"uploaded by hand"})", 6, "no remote mtime"},
           {"g-mtime-word.txt", R"({"mtime":"yesterday"})", 6, "invalid remote mtime"},
           {"h-mtime-null.txt", R"({"mtime":null})", 6, "invalid remote mtime type"},
       }},
      {"bydigest",
       {"--checksum"},
       {
           {"a-same-digest.txt", metadataJSON(kAlphaSHA, 1, 6), 6, ""},
           {"b-other-digest.txt", metadataJSON(kAlphaBangSHA, 1700000000, 6), 6, "checksum changed"},
           {"c-no-digest.txt", R"({"mtime":1700000000})", 6, "no remote checksum"},
           {"d-other-size.txt", metadataJSON(kAlphaSHA, 1700000000, 5), 5, "size changed"},
       }},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.folder);
    std::vector<const Case*> changed;
    for (const Case& c : mode.cases) {
      dir.write(mode.folder + "/" + c.name, "alpha\n");
      setMTime(mode.folder + "/" + c.name, 1700000000);
      backend.seed({.id = "old-" + c.name, .path = "/", .originalName = c.name, .fileSize = c.size,
                    .metadata = c.metadata});
      if (!c.reason.empty()) changed.push_back(&c);
    }
    const std::size_t skipped = mode.cases.size() - changed.size();
    std::string expected = fmt::format(
        "Scanning {}...\nFound {} files.\nFetching remote resource index...\n\nSyncing {} files ({} skipped)...\n",
        mode.folder, mode.cases.size(), changed.size(), skipped);
    for (std::size_t i = 0; i < changed.size(); ++i) {
      expected += fmt::format("  [{}/{}] {} ({}) 6 B\n", i + 1, changed.size(), changed[i]->name, changed[i]->reason);
    }
    expected += fmt::format("\nSync complete: {} uploaded, {} skipped, 0 failed\n", changed.size(), skipped);

    std::vector<std::string> args = {"sync", "resource", mode.folder};
    args.insert(args.end(), mode.flags.begin(), mode.flags.end());
    e2e::expectSuccess(run(args), expected);

    for (const Case& c : mode.cases) {
      SCOPED_TRACE(c.name);
      auto patches = backend.service.requestsFor("PATCH", "/api/v1/resources/old-" + c.name + "/metadata");
      std::size_t uploads = 0;
      for (const auto& r : backend.resources()) uploads += r.originalName == c.name && r.id != "old-" + c.name;
      if (c.reason.empty()) {
        EXPECT_EQ(uploads, 0u);
        EXPECT_TRUE(patches.empty());
        continue;
      }
      // The file is sent once, and the record found under its key gets the
      // new values too, beside the keys it had.
      EXPECT_EQ(uploads, 1u);
      ASSERT_EQ(patches.size(), 1u);
      nlohmann::json expected = nlohmann::json::parse(c.metadata);
      expected.update(nlohmann::json::parse(metadataJSON(kAlphaSHA, 1700000000, 6)));
      EXPECT_EQ(nlohmann::json::parse(patches[0].body)["metadata"], expected);
    }
  }
}

TEST_F(ResourceUpload, AFileThatBecomesALinkAfterTheScanFailsAloneAndIsNotRead) {
  // Between the scan and the uploads b.txt turns into a link to a file the
  // user did not name; nothing may follow it.
  const std::filesystem::path b = dir.path() / "photos/sub/deeper/b.txt";
  backend.beforeListing([&] {
    if (std::filesystem::is_symlink(b)) return;
    std::filesystem::remove(b);
    std::filesystem::create_symlink(dir.path() / "photos/a.txt", b);
  });
  e2e::expectPartialFailure(sync(),
                            kScanned +
                                "\nSyncing 2 files (0 skipped)...\n"
                                "  [1/2] a.txt (new) 6 B\n"
                                "  [2/2] sub/deeper/b.txt - FAILED (sha256: open " + b.string() +
                                ": too many levels of symbolic links)\n"
                                "\nSync complete: 1 uploaded, 0 skipped, 1 failed\n",
                            "1 upload failed");
  ASSERT_EQ(backend.resources().size(), 1u);
  EXPECT_EQ(backend.resources()[0].originalName, "a.txt");

  // With --checksum the change test cannot read it either and says so.
  std::filesystem::remove(b);
  dir.write("photos/sub/deeper/b.txt", "bravo!\n");
  backend.seed({.path = "/sub/deeper/", .originalName = "b.txt", .fileSize = 7,
                .metadata = metadataJSON(kBravoSHA, 1700000100, 7)});
  e2e::expectSuccess(sync({"--checksum", "--dry-run"}), kScanned +
                                                             "\nDry run - would upload 1 files (1 skipped):\n"
                                                             "  [1/1] sub/deeper/b.txt (checksum error) 7 B\n");
}

TEST_F(ResourceUpload, ADryRunListsThePlanAndUploadsNothing) {
  e2e::expectSuccess(sync({"--dry-run", "--remote-path", "backup"}),
                     kScanned +
                         "\nDry run - would upload 2 files (0 skipped):\n"
                         "  [1/2] a.txt (new) 6 B\n"
                         "  [2/2] sub/deeper/b.txt (new) 7 B\n");
  EXPECT_EQ(uploadCount(), 0u);
  std::vector<std::string> folders;
  for (const auto& r : backend.service.requestsFor("GET", "/api/v1/resources")) folders.push_back(*r.queryParam("path"));
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"backup/", "backup/sub/deeper/"}));
}

// Each case of the tables below is a test of its own, so that the runs of
// the built binary spread over the parallel test slots.
struct FilterCase {
  const char* name;
  std::vector<std::string> flags;
  std::string found;
  std::vector<std::string> planned;
};
// Test names show the case's name, not its bytes.
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class ResourceUploadFilter : public ResourceUpload, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(ResourceUploadFilter, MatchesNamesAndBoundsSizesInclusively) {
  const FilterCase& c = GetParam();
  dir.write("photos/big.jpg", std::string(2048, 'x'));
  dir.write("photos/thumb_big.jpg", std::string(2048, 'x'));
  std::vector<std::string> flags = c.flags;
  flags.push_back("--dry-run");
  std::string out = "Scanning photos...\n" + c.found + "Fetching remote resource index...\n\nDry run - would upload " +
                    std::to_string(c.planned.size()) + " files (0 skipped):\n";
  for (std::size_t i = 0; i < c.planned.size(); ++i) {
    const bool big = c.planned[i].ends_with(".jpg");
    out += "  [" + std::to_string(i + 1) + "/" + std::to_string(c.planned.size()) + "] " + c.planned[i] + " (new) " +
           (big ? "2.0 KB" : c.planned[i] == "a.txt" ? "6 B" : "7 B") + "\n";
  }
  e2e::expectSuccess(sync(flags), out);
  EXPECT_EQ(uploadCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ResourceUploadFilter,
    ::testing::Values(
        FilterCase{"Include", {"--include", "*.jpg"}, "Found 4 files (2 matched, 2 excluded by filters).\n",
                   {"big.jpg", "thumb_big.jpg"}},
        FilterCase{"ExcludeBeatsInclude",
                   {"--include", "*.jpg", "--exclude", "thumb_*"},
                   "Found 4 files (1 matched, 3 excluded by filters).\n",
                   {"big.jpg"}},
        FilterCase{"MinSizeInclusive", {"--min-size", "2kb"}, "Found 4 files (2 matched, 2 excluded by filters).\n",
                   {"big.jpg", "thumb_big.jpg"}},
        FilterCase{"MaxSizeInclusive", {"--max-size", "6B"}, "Found 4 files (1 matched, 3 excluded by filters).\n",
                   {"a.txt"}},
        FilterCase{"CharacterClass", {"--include", "[ab].txt"}, "Found 4 files (2 matched, 2 excluded by filters).\n",
                   {"a.txt", "sub/deeper/b.txt"}}),
    [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

struct BadFlagCase {
  const char* name;
  std::vector<std::string> flags;
  std::string error;
};
void PrintTo(const BadFlagCase& c, std::ostream* os) { *os << c.name; }

class ResourceUploadBadFlag : public ResourceUpload, public ::testing::WithParamInterface<BadFlagCase> {};

TEST_P(ResourceUploadBadFlag, IsRefusedBeforeAnythingIsScannedOrSent) {
  e2e::expectFailure(sync(GetParam().flags), GetParam().error);
  EXPECT_EQ(backend.service.requestCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, ResourceUploadBadFlag,
    ::testing::Values(
        BadFlagCase{"ConcurrentAboveTen", {"--concurrent", "11"}, "--concurrent must be between 1 and 10, got 11"},
        BadFlagCase{"ConcurrentZero", {"--concurrent", "0"}, "--concurrent must be between 1 and 10, got 0"},
        BadFlagCase{"ConcurrentNegative", {"--concurrent", "-1"}, "--concurrent must be between 1 and 10, got -1"},
        BadFlagCase{"ConcurrentFarBelowOne", {"--concurrent=-3"}, "--concurrent must be between 1 and 10, got -3"},
        BadFlagCase{"MinAboveMax",
                    {"--min-size", "2MB", "--max-size", "1MB"},
                    "--min-size (2MB) must not exceed --max-size (1MB)"},
        BadFlagCase{"UnitAlone", {"--min-size", "KB"}, R"(invalid --min-size: missing numeric value in "KB")"},
        BadFlagCase{"Negative", {"--max-size", "-1MB"}, R"(invalid --max-size: negative size "-1MB")"},
        BadFlagCase{"UnknownUnit", {"--max-size", "1K"}, R"(invalid --max-size: invalid size "1K": "1K" is not a number)"},
        BadFlagCase{"Infinite", {"--min-size", "inf"}, R"(invalid --min-size: invalid size "INF": "INF" is not a number)"},
        BadFlagCase{"Blank", {"--max-size", " "}, "invalid --max-size: empty size string"},
        BadFlagCase{"UnclosedClass", {"--include", "[a-"}, R"(invalid --include pattern "[a-": syntax error in pattern)"},
        BadFlagCase{"TrailingEscape", {"--exclude", "x\\"}, R"(invalid --exclude pattern "x\\": syntax error in pattern)"}),
    [](const ::testing::TestParamInfo<BadFlagCase>& info) { return std::string(info.param.name); });

TEST_F(ResourceUpload, AFolderThatIsNotThereFailsTheScan) {
  e2e::expectFailure(run({"sync", "resource", "nowhere"}),
                     "scan failed: failed to stat directory: stat " + (dir.path() / "nowhere").string() +
                         ": no such file or directory",
                     "Scanning nowhere...\n");
  EXPECT_EQ(backend.service.requestCount(), 0u);
}

TEST_F(ResourceUpload, FoldersOfHiddenFilesOrNoFilesHaveNothingToSync) {
  dir.write("empty/.only-hidden", "x");
  e2e::expectSuccess(run({"sync", "resource", "empty"}), "Scanning empty...\nNo files found to sync.\n");
  dir.write(".dotted/visible.txt", "x");
  e2e::expectSuccess(run({"sync", "resource", ".dotted"}), "Scanning .dotted...\nNo files found to sync.\n");
  e2e::expectSuccess(sync({"--include", "*.png"}),
                     "Scanning photos...\nFound 2 files (0 matched, 2 excluded by filters).\n"
                     "No files matched the filter criteria.\n");
  EXPECT_EQ(backend.service.requestCount(), 0u);
}

TEST_F(ResourceUpload, OnlyRegularFilesAreUploaded) {
  std::filesystem::create_symlink(dir.path() / "photos/a.txt", dir.path() / "photos/link.txt");
  std::filesystem::create_directory_symlink(dir.path() / "photos/sub", dir.path() / "photos/linked-dir");
  ASSERT_EQ(::mkfifo((dir.path() / "photos/pipe").c_str(), 0600), 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir.path() / "photos/socket").string();
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(listener);

  e2e::expectSuccess(sync(), "Scanning photos...\n"
                             "Skipping link.txt (symbolic link)\n"
                             "Skipping linked-dir (symbolic link)\n"
                             "Skipping pipe (named pipe)\n"
                             "Skipping socket (socket)\n"
                             "Found 2 files.\n"
                             "Fetching remote resource index...\n"
                             "\nSyncing 2 files (0 skipped)...\n"
                             "  [1/2] a.txt (new) 6 B\n"
                             "  [2/2] sub/deeper/b.txt (new) 7 B\n"
                             "\nSync complete: 2 uploaded, 0 skipped, 0 failed\n");
  std::vector<std::string> stored;
  for (const auto& r : backend.resources()) stored.push_back(r.path + r.originalName);
  EXPECT_EQ(stored, (std::vector<std::string>{"/a.txt", "/sub/deeper/b.txt"}));
}

TEST_F(ResourceUpload, AFailedUploadIsReportedOnStandardOutputAndEndsTheRunWithStatusOne) {
  // Uploads are prepared in order: the second one's bytes are refused.
  backend.store.on("PUT", "/bucket/res-2").reply(403, "denied");
  e2e::expectPartialFailure(sync(), kScanned +
                                        "\nSyncing 2 files (0 skipped)...\n"
                                        "  [1/2] a.txt (new) 6 B\n"
                                        "  [2/2] sub/deeper/b.txt - FAILED (failed to upload to storage: upload failed "
                                        "with status 403: denied)\n"
                                        "\nSync complete: 1 uploaded, 0 skipped, 1 failed\n",
                            "1 upload failed");
  // Every failure is counted in the one line.
  dir.write("photos/c.txt", "charlie\n");
  backend.store.on("PUT", "/bucket/res-3").reply(403, "denied");
  backend.store.on("PUT", "/bucket/res-4").reply(403, "denied");
  RunResult both = sync();
  EXPECT_EQ(both.exitCode, 1);
  EXPECT_EQ(both.err, "Error: 2 uploads failed\n");
}

// A service that lists prepared uploads nobody confirmed: such a record holds
// no bytes and must not pass for the file, so the next run sends it again.
TEST_F(ResourceUpload, ARerunAfterAFailedPutUploadsAgainWhenTheServiceListsUnconfirmedRecords) {
  backend.listUnconfirmed(true);
  backend.store.on("PUT", "/bucket/res-2").reply(403, "denied");
  EXPECT_EQ(sync().exitCode, 1);
  e2e::expectSuccess(sync(), kScanned +
                                 "\nSyncing 1 files (1 skipped)...\n"
                                 "  [1/1] sub/deeper/b.txt (not confirmed) 7 B\n"
                                 "\nSync complete: 1 uploaded, 1 skipped, 0 failed\n");
  EXPECT_EQ(backend.bytes("res-3"), "bravo!\n");
  e2e::expectSuccess(sync(), kScanned + "Nothing to sync. All files are up to date.\n");
}

// An earlier upload of a.txt's bytes that was never marked, and a service
// that refuses to confirm it: the refusal counts as "already confirmed" only
// when the record then reads back confirmed. Otherwise the file fails, and
// the next run, once the service confirms, completes the record. A record
// stamped with an upload time at prepare is still unconfirmed while its state
// names a step before completion, in whatever case or words.
struct RefusedConfirmCase {
  const char* name;
  bool confirmedBefore;
  int refusal;
  int exitCode;
  std::string line;
  std::string unconfirmedState;  // empty: "pending", and no upload time
};
void PrintTo(const RefusedConfirmCase& c, std::ostream* os) { *os << c.name; }

class ResourceUploadRefusedConfirm : public ResourceUpload, public ::testing::WithParamInterface<RefusedConfirmCase> {};

TEST_P(ResourceUploadRefusedConfirm, CountsOnlyWhenTheRecordReadsBackConfirmed) {
  const RefusedConfirmCase& c = GetParam();
  backend.listUnconfirmed(true);
  if (!c.unconfirmedState.empty()) backend.reportUnconfirmedAs(c.unconfirmedState);
  const std::string unmarked = Json{{"sha256", kAlphaSHA}, {"mtime", 1700000000}, {"size", 6}, {"synced", false}}.dump();
  backend.seed({.id = "earlier", .path = "/", .originalName = "a.txt", .fileSize = 6, .metadata = unmarked},
               c.confirmedBefore);
  backend.store.put("/bucket/earlier", "alpha\n");
  backend.refuseConfirmationOf("earlier", c.refusal);
  RunResult first = sync();
  EXPECT_EQ(first.exitCode, c.exitCode) << testing::PrintToString(first);
  EXPECT_NE(first.out.find(c.line), std::string::npos) << first.out;
  backend.refuseConfirmationOf("earlier", 0);
  if (c.exitCode != 0) {
    EXPECT_EQ(backend.resources()[0].metadata, unmarked) << "marked while unconfirmed";
    RunResult next = sync();
    EXPECT_EQ(next.exitCode, 0) << testing::PrintToString(next);
  }
  auto stored = backend.resources();
  int records = 0;
  for (const auto& r : stored) records += r.originalName == "a.txt";
  EXPECT_EQ(records, 1) << "a second record of a.txt";
  EXPECT_TRUE(stored[0].confirmed);
  EXPECT_EQ(stored[0].metadata, metadataJSON(kAlphaSHA, 1700000000, 6));
  e2e::expectSuccess(sync(), kScanned + "Nothing to sync. All files are up to date.\n");
}

// The line of a.txt failing on a refused confirm of the record "earlier",
// which reads back as `readBack` says: what it holds and what the user can do.
std::string refusedLine(const std::string& refusal, const std::string& readBack) {
  return "  [1/2] a.txt - FAILED (failed to confirm upload: API error: " + refusal +
         "; record earlier reads back " + readBack +
         ": see it with 'qv describe resource earlier', or remove it from the service to upload a.txt again)\n";
}

std::string refusedInState(const std::string& state) {
  return refusedLine("confirmation refused",
                     "in state \"" + state + "\", which does not say its upload is complete");
}

// A case per state the service may give an unconfirmed record stamped at
// prepare: not one of them says its upload is complete.
RefusedConfirmCase stampedInState(const char* name, const std::string& state) {
  return {name, false, 409, 1, refusedInState(state), state};
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, ResourceUploadRefusedConfirm,
    ::testing::Values(
        RefusedConfirmCase{"ConflictForARecordNeverConfirmed", false, 409, 1, refusedInState("pending")},
        stampedInState("ConflictForAStampedRecordInStatePENDING", "PENDING"),
        stampedInState("ConflictForAStampedRecordInStatePending", "Pending"),
        stampedInState("ConflictForAStampedRecordInStateUploading", "uploading"),
        stampedInState("ConflictForAStampedRecordInStateAwaitingUpload", "awaiting_upload"),
        stampedInState("ConflictForAStampedRecordInStateUnconfirmed", "unconfirmed"),
        stampedInState("ConflictForAStampedRecordInStateNotUploadedSnake", "not_uploaded"),
        stampedInState("ConflictForAStampedRecordInStateNotUploadedCamel", "notUploaded"),
        stampedInState("ConflictForAStampedRecordInStateCreated", "created"),
        stampedInState("ConflictForAStampedRecordInStateInitiated", "initiated"),
        stampedInState("ConflictForAStampedRecordInStateNew", "new"),
        stampedInState("ConflictForAStampedRecordInStateIncomplete", "incomplete"),
        stampedInState("ConflictForAStampedRecordInStateInProgress", "in_progress"),
        stampedInState("ConflictForAStampedRecordInStatePENDINGUPLOAD", "PENDINGUPLOAD"),
        stampedInState("ConflictForAStampedRecordInStateUPLOADPENDING", "UPLOADPENDING"),
        RefusedConfirmCase{"ConflictForARecordConfirmedBefore", true, 409, 0, "  [1/2] a.txt (not confirmed) 6 B\n"},
        RefusedConfirmCase{"OtherRefusalForARecordConfirmedBefore", true, 403, 0,
                           "  [1/2] a.txt (not confirmed) 6 B\n"}),
    [](const ::testing::TestParamInfo<RefusedConfirmCase>& info) { return std::string(info.param.name); });

// An earlier upload of a.txt's bytes that the service confirmed, never
// marked, whose state as read back does not say it is complete: its second
// confirm is refused, and nothing proves the bytes. Every run fails the file
// alike and says what the user can do; once they remove the record, the next
// run uploads the file afresh.
class ResourceUploadConfirmedReadBack : public ResourceUpload,
                                        public ::testing::WithParamInterface<e2e::ReadBackState> {};

TEST_P(ResourceUploadConfirmedReadBack, FailsEveryRunSayingWhatToDoUntilTheRecordIsRemoved) {
  const e2e::ReadBackState& c = GetParam();
  backend.reportConfirmedAs(c.state);
  const std::string unmarked = Json{{"sha256", kAlphaSHA}, {"mtime", 1700000000}, {"size", 6}, {"synced", false}}.dump();
  backend.seed({.id = "earlier", .path = "/", .originalName = "a.txt", .fileSize = 6, .metadata = unmarked}, true);
  backend.store.put("/bucket/earlier", "alpha\n");
  // The first run uploads b.txt beside it; later ones have a.txt alone.
  const std::string failure = refusedLine("upload already confirmed", c.said);
  const std::string line = failure.substr(failure.find("] a.txt"));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    RunResult failed = sync();
    EXPECT_EQ(failed.exitCode, 1) << testing::PrintToString(failed);
    EXPECT_EQ(failed.err, "Error: 1 upload failed\n");
    EXPECT_NE(failed.out.find(line), std::string::npos) << failed.out;
    EXPECT_EQ(backend.resources()[0].metadata, unmarked) << "marked without proof";
  }
  EXPECT_EQ(backend.resources().size(), 2u) << "a.txt was sent while the earlier record stood";

  backend.remove("earlier");
  e2e::expectSuccess(sync(), kScanned +
                                 "\nSyncing 1 files (1 skipped)...\n"
                                 "  [1/1] a.txt (new) 6 B\n"
                                 "\nSync complete: 1 uploaded, 1 skipped, 0 failed\n");
  auto stored = backend.resources();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].originalName, "a.txt");
  EXPECT_EQ(backend.bytes(stored[1].id), "alpha\n");
  EXPECT_EQ(stored[1].metadata, metadataJSON(kAlphaSHA, 1700000000, 6));
}

INSTANTIATE_TEST_SUITE_P(States, ResourceUploadConfirmedReadBack, ::testing::ValuesIn(e2e::ConfirmedButNotComplete()),
                         [](const ::testing::TestParamInfo<e2e::ReadBackState>& info) { return info.param.name; });

// The same earlier upload of a.txt, confirmed by a run this client never saw
// answered, whose state as read back says in its own words that the record
// is finished: the second confirm is refused, the bytes read back are the
// file's, and the run completes that record instead of failing it or
// storing the file again.
class ResourceUploadCompleteReadBack : public ResourceUpload,
                                       public ::testing::WithParamInterface<e2e::ReadBackState> {};

TEST_P(ResourceUploadCompleteReadBack, ARefusedRepeatConfirmCompletesTheRecordWhoseStateSaysItIsFinished) {
  backend.reportConfirmedAs(GetParam().state);
  const std::string unmarked = Json{{"sha256", kAlphaSHA}, {"mtime", 1700000000}, {"size", 6}, {"synced", false}}.dump();
  backend.seed({.id = "earlier", .path = "/", .originalName = "a.txt", .fileSize = 6, .metadata = unmarked}, true);
  backend.store.put("/bucket/earlier", "alpha\n");
  e2e::expectSuccess(sync(), kScanned +
                                 "\nSyncing 2 files (0 skipped)...\n"
                                 "  [1/2] a.txt (not confirmed) 6 B\n"
                                 "  [2/2] sub/deeper/b.txt (new) 7 B\n"
                                 "\nSync complete: 2 uploaded, 0 skipped, 0 failed\n");
  EXPECT_FALSE(backend.service.requestsFor("POST", "/api/v1/resources/earlier/confirm").empty())
      << "completed without asking the service";
  const auto stored = backend.resources();
  ASSERT_EQ(stored.size(), 2u) << "a.txt was stored twice";
  EXPECT_EQ(stored[0].id, "earlier");
  EXPECT_EQ(stored[0].metadata, metadataJSON(kAlphaSHA, 1700000000, 6));
  e2e::expectSuccess(sync(), kScanned + "Nothing to sync. All files are up to date.\n");
}

INSTANTIATE_TEST_SUITE_P(States, ResourceUploadCompleteReadBack, ::testing::ValuesIn(e2e::CompleteByItsWords()),
                         [](const ::testing::TestParamInfo<e2e::ReadBackState>& info) { return info.param.name; });

// This client uploads both files and sees each confirm answered with
// success, but the service will not take the "synced" marks yet, and its
// records read back in a state no word of which says the upload is complete.
// The note of the confirm is the proof: the next run reads the bytes back,
// confirms again, is refused, and marks each record, storing no file twice.
class ResourceUploadConfirmedByJournal : public ResourceUpload,
                                         public ::testing::WithParamInterface<e2e::ReadBackState> {};

TEST_P(ResourceUploadConfirmedByJournal, ARefusedRepeatOfAConfirmSeenAnsweredCountsWhateverTheStateReadsBack) {
  TempHome home;
  const RunOptions options = optionsIn(home);
  auto syncIn = [&] { return testing_support::runQv({"sync", "resource", "photos"}, options); };
  backend.reportConfirmedAs(GetParam().state);
  backend.refuseMetadataChanges(true);
  RunResult unmarked = syncIn();
  EXPECT_EQ(unmarked.exitCode, 0) << testing::PrintToString(unmarked);
  backend.refuseMetadataChanges(false);

  e2e::expectSuccess(syncIn(), kScanned +
                                   "\nSyncing 2 files (0 skipped)...\n"
                                   "  [1/2] a.txt (not confirmed) 6 B\n"
                                   "  [2/2] sub/deeper/b.txt (not confirmed) 7 B\n"
                                   "\nSync complete: 2 uploaded, 0 skipped, 0 failed\n");
  EXPECT_EQ(uploadCount(), 2u);
  const auto stored = backend.resources();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].metadata, metadataJSON(kAlphaSHA, 1700000000, 6));
  EXPECT_EQ(stored[1].metadata, metadataJSON(kBravoSHA, 1700000100, 7));
  e2e::expectSuccess(syncIn(), kScanned + "Nothing to sync. All files are up to date.\n");
}

INSTANTIATE_TEST_SUITE_P(States, ResourceUploadConfirmedByJournal, ::testing::ValuesIn(e2e::ConfirmedByJournal()),
                         [](const ::testing::TestParamInfo<e2e::ReadBackState>& info) { return info.param.name; });

// A note of a mark still to write that names a record never confirmed, which
// holds nothing (a damaged or hand-edited note): the record is not marked,
// the note is dropped and the file uploaded.
TEST_F(ResourceUpload, APendingMarkForARecordNeverConfirmedIsDroppedAndItsFileUploaded) {
  TempHome home;
  RunOptions options;
  options.env = {{"QV_API_URL", backend.url()}, {"QV_API_KEY", "test-key"}};
  options.workingDir = dir.path().string();
  options.home = &home;
  backend.listUnconfirmed(true);
  const std::string unmarked = Json{{"sha256", kAlphaSHA}, {"mtime", 1700000000}, {"size", 6}, {"synced", false}}.dump();
  backend.seed({.id = "prepared", .path = "/", .originalName = "a.txt", .fileSize = 6, .metadata = unmarked}, false);
  // A dry run makes the folder's state; the note is written in the
  // target's own journal, not one of the names earlier versions gave it.
  ASSERT_EQ(testing_support::runQv({"sync", "resource", "photos", "--dry-run"}, options).exitCode, 0);
  auto key = sys::FileKey(std::filesystem::canonical(dir.path() / "photos").string() + "\nhttp://this machine:" +
                          std::to_string(backend.service.port()) + "/api/v1\n/");
  ASSERT_TRUE(key);
  const std::filesystem::path note = home.path() / ".config/qv/uploads" / (*key + ".pending.json");
  ASSERT_TRUE(std::filesystem::exists(note.parent_path()));
  const Json mark = {{"id", "prepared"}, {"folder", "/"}, {"path", "a.txt"},
                     {"sha256", kAlphaSHA}, {"mtime", 1700000000}, {"size", 6}};
  home.write(std::filesystem::relative(note, home.path()), Json{{"marks", Json::array({mark})}}.dump());

  e2e::expectSuccess(testing_support::runQv({"sync", "resource", "photos"}, options),
                     kScanned +
                         "\nSyncing 2 files (0 skipped)...\n"
                         "  [1/2] a.txt (not confirmed) 6 B\n"
                         "  [2/2] sub/deeper/b.txt (new) 7 B\n"
                         "\nSync complete: 2 uploaded, 0 skipped, 0 failed\n");
  auto stored = backend.resources();
  EXPECT_EQ(stored[0].metadata, unmarked) << "the record that holds nothing was marked";
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[1].originalName, "a.txt");
  EXPECT_EQ(backend.bytes(stored[1].id), "alpha\n");
  EXPECT_EQ(stored[1].metadata, metadataJSON(kAlphaSHA, 1700000000, 6));
  auto kept = home.read(std::filesystem::relative(note, home.path()));
  EXPECT_TRUE(!kept || kept->find("prepared") == std::string::npos) << "the note was kept: " << *kept;
  e2e::expectSuccess(testing_support::runQv({"sync", "resource", "photos"}, options),
                     kScanned + "Nothing to sync. All files are up to date.\n");
}

// Credentials from the environment and a home where the uploads' state
// cannot be kept (a file stands where its folder goes, which stops root
// too): that is said, and the upload goes on as `upload resource` would.
TEST_F(ResourceUpload, StateThatCannotBeKeptLeavesTheRunUnguardedNotStopped) {
  TempHome home;
  home.write(".config/qv/uploads", "not a folder\n");
  RunOptions options;
  options.env = {{"QV_API_URL", backend.url()}, {"QV_API_KEY", "test-key"}};
  options.workingDir = dir.path().string();
  options.home = &home;
  RunResult result = testing_support::runQv({"sync", "resource", "photos"}, options);
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_TRUE(result.out.starts_with("Warning: the upload state cannot be kept (")) << result.out;
  EXPECT_NE(result.out.find("); runs of photos to this target are not guarded against one another\n" + kScanned),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\nSync complete: 2 uploaded, 0 skipped, 0 failed\n"), std::string::npos) << result.out;
  EXPECT_EQ(backend.resources().size(), 2u);
}

// The service stores and confirms the bytes, but will not take the "synced"
// mark: the file is uploaded, with a warning on its line. Later runs write
// only the mark: they neither send the file again nor read it back.
TEST_F(ResourceUpload, AMarkThatCannotBeWrittenIsAWarningAndLaterRunsWriteOnlyTheMark) {
  TempHome home;
  const RunOptions options = optionsIn(home);
  auto syncIn = [&] { return testing_support::runQv({"sync", "resource", "photos"}, options); };
  const std::string refused = "API error: metadata store unavailable";
  const std::string unmarked = "the upload is stored and confirmed, but its synced mark could not be written (" +
                               refused + "); the next run tries again\n";

  backend.refuseMetadataChanges(true);
  e2e::expectSuccess(syncIn(), kScanned +
                                   "\nSyncing 2 files (0 skipped)...\n"
                                   "  [1/2] a.txt (new) 6 B - warning: confirmed, but not yet marked synced: " +
                                   refused + "; the next run marks it\n"
                                   "  [2/2] sub/deeper/b.txt (new) 7 B - warning: confirmed, but not yet marked "
                                   "synced: " + refused + "; the next run marks it\n"
                                   "\nSync complete: 2 uploaded, 0 skipped, 0 failed\n");
  // Still refused: said again, and nothing else is done.
  backend.service.clearRequests();
  e2e::expectSuccess(syncIn(), kScanned + "Warning: a.txt: " + unmarked + "Warning: sub/deeper/b.txt: " + unmarked +
                                   "Nothing to sync. All files are up to date.\n");
  backend.refuseMetadataChanges(false);
  e2e::expectSuccess(syncIn(), kScanned + "Nothing to sync. All files are up to date.\n");
  EXPECT_EQ(uploadCount(), 0u);
  for (const auto& request : backend.store.requests()) EXPECT_EQ(request.method, "PUT") << "the bytes were read back";
  ASSERT_EQ(backend.resources().size(), 2u);
  EXPECT_EQ(backend.resources()[0].metadata, metadataJSON(kAlphaSHA, 1700000000, 6));
  EXPECT_EQ(backend.resources()[1].metadata, metadataJSON(kBravoSHA, 1700000100, 7));
  backend.service.clearRequests();
  e2e::expectSuccess(syncIn(), kScanned + "Nothing to sync. All files are up to date.\n");
  EXPECT_TRUE(backend.service.requestsFor("PATCH", "/api/v1/resources/res-1/metadata").empty());
}

// The last release filed its notes under what the service's name resolved to
// (here this machine). A run through the name finds them there, asking DNS
// only to find them, and writes only the mark they note.
TEST_F(ResourceUpload, MarksTheLastReleaseNotedUnderTheAddressTheNameResolvedToAreWritten) {
  if (std::string why = testing_support::HostsFile::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  TempHome home;
  const std::string port = std::to_string(backend.service.port());
  RunOptions options;
  options.env = {{"QV_API_URL", "http://qv-files.test:" + port}, {"QV_API_KEY", "test-key"}};
  options.workingDir = dir.path().string();
  options.home = &home;
  testing_support::HostsFile hosts;
  hosts.answer("127.0.0.1 qv-files.test\n");
  const std::string unmarked = Json{{"sha256", kAlphaSHA}, {"mtime", 1700000000}, {"size", 6}, {"synced", false}}.dump();
  seedUnmarkedAlpha(backend, unmarked);
  const std::string note = noteLastReleaseMark(home, port);
  ASSERT_FALSE(note.empty());

  e2e::expectSuccess(testing_support::runQv({"sync", "resource", "photos"}, hosts.around(options)),
                     kScanned + "Nothing to sync. All files are up to date.\n");
  EXPECT_EQ(backend.resources()[0].metadata, metadataJSON(kAlphaSHA, 1700000000, 6));
  EXPECT_EQ(uploadCount(), 0u);
  for (const auto& request : backend.store.requests()) EXPECT_EQ(request.method, "PUT") << "the bytes were read back";
  EXPECT_FALSE(home.exists(note)) << "the note stays under the last release's name";
}

// Two servers on this machine that only their address or their name tells
// apart (127.0.0.2 and 127.0.0.3 on one port; two names a test hosts file
// gives one address, where a front answers each as a server of its own). The
// last release noted the first one's unwritten mark under "this machine",
// its name for both. A run to the second, whose listing lacks that record,
// leaves the note where it is; the run to the first then writes the mark,
// sending and reading back nothing, and the note goes.
TEST_F(ResourceUpload, AMarkTheLastReleaseNotedForAnotherServerOnThisMachineIsLeftForThatServersRun) {
  struct Case {
    std::string first, second;  // the two servers' hosts
    std::string front;          // the address both names resolve to; "" when each host is an address
  };
  const Case cases[] = {
      {"127.0.0.2", "127.0.0.3", ""},
      {"a.test", "b.test", "127.0.0.2"},
  };
  const std::string noNamespace = testing_support::HostsFile::Unavailable();
  const std::string unmarked = Json{{"sha256", kAlphaSHA}, {"mtime", 1700000000}, {"size", 6}, {"synced", false}}.dump();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " then " + c.second);
    if (!c.front.empty() && !noNamespace.empty()) continue;
    ResourceBackend owner;
    ResourceBackend other;
    seedUnmarkedAlpha(owner, unmarked);
    std::vector<std::unique_ptr<testing_support::HostFront>> fronts;
    std::optional<testing_support::HostsFile> hosts;
    if (c.front.empty()) {
      fronts = testing_support::FrontsOnOnePort(c.first, owner.service.port(), c.second, other.service.port());
      ASSERT_EQ(fronts.size(), 2u);
    } else {
      fronts.push_back(std::make_unique<testing_support::HostFront>(
          c.front, 0,
          std::map<std::string, int>{{c.first, owner.service.port()}, {c.second, other.service.port()}}));
      hosts.emplace();
      hosts->answer(c.front + " " + c.first + " " + c.second + "\n");
    }
    const std::string port = std::to_string(fronts[0]->port());
    TempHome home;
    const std::string note = noteLastReleaseMark(home, port);
    ASSERT_FALSE(note.empty());
    auto syncTo = [&](const std::string& host) {
      RunOptions options;
      options.env = {{"QV_API_URL", "http://" + host + ":" + port}, {"QV_API_KEY", "test-key"}};
      options.workingDir = dir.path().string();
      options.home = &home;
      return testing_support::runQv({"sync", "resource", "photos"}, hosts ? hosts->around(options) : options);
    };

    e2e::expectSuccess(syncTo(c.second), kScanned +
                                             "\nSyncing 2 files (0 skipped)...\n"
                                             "  [1/2] a.txt (new) 6 B\n"
                                             "  [2/2] sub/deeper/b.txt (new) 7 B\n"
                                             "\nSync complete: 2 uploaded, 0 skipped, 0 failed\n");
    EXPECT_EQ(other.resources().size(), 2u);
    auto kept = home.read(note);
    EXPECT_TRUE(kept && kept->find("\"res-a\"") != std::string::npos) << "the other server's note was taken";
    EXPECT_EQ(owner.resources()[0].metadata, unmarked);

    e2e::expectSuccess(syncTo(c.first), kScanned + "Nothing to sync. All files are up to date.\n");
    EXPECT_EQ(owner.resources()[0].metadata, metadataJSON(kAlphaSHA, 1700000000, 6));
    EXPECT_EQ(owner.service.requestsFor("POST", "/api/v1/resources/upload").size(), 0u);
    for (const auto& request : owner.store.requests()) EXPECT_EQ(request.method, "PUT") << "the bytes were read back";
    EXPECT_FALSE(home.exists(note)) << "the written mark's note stayed";
    if (HasFailure()) break;
  }
}

// Metadata is anyone's: a record holding a text, a list or far more than an
// upload writes counts as having none. Its file is compared as with a record
// made by other means, and every other file as usual; listing goes on.
TEST_F(ResourceUpload, ARecordWithOddMetadataCountsAsHavingNoneAndTheRunGoesOn) {
  const std::string huge = Json{{"mtime", 1700000000}, {"synced", true}, {"notes", std::string(200 * 1024, 'n')}}.dump();
  for (const auto& [name, metadata] : {std::pair{"a.txt", std::string(R"("synced")")},
                                       std::pair{"x.txt", std::string(R"([1, 2])")},
                                       std::pair{"y.txt", huge}}) {
    backend.seed({.path = "/", .originalName = name, .fileSize = 6, .metadata = metadata});
  }
  backend.seed({.path = "/sub/deeper/", .originalName = "b.txt", .fileSize = 7, .metadata = huge});
  e2e::expectSuccess(sync(), kScanned +
                                 "\nSyncing 2 files (0 skipped)...\n"
                                 "  [1/2] a.txt (no remote mtime) 6 B\n"
                                 "  [2/2] sub/deeper/b.txt (no remote mtime) 7 B\n"
                                 "\nSync complete: 2 uploaded, 0 skipped, 0 failed\n");
  e2e::expectSuccess(sync(), kScanned + "Nothing to sync. All files are up to date.\n");
}

TEST_F(ResourceUpload, GetResourceListsRecordsWithOddMetadata) {
  for (const auto& [name, metadata] : {std::pair{"text.txt", std::string(R"("synced")")},
                                       std::pair{"list.txt", std::string(R"([1, {"a": 2}])")},
                                       std::pair{"number.txt", std::string("7")},
                                       std::pair{"plain.txt", std::string(R"({"mtime": 1})")}}) {
    backend.seed({.path = "", .originalName = name, .fileSize = 6, .metadata = metadata});
  }
  RunResult listed = run({"get", "resources"});
  ASSERT_EQ(listed.exitCode, 0) << testing::PrintToString(listed);
  for (const char* name : {"text.txt", "list.txt", "number.txt", "plain.txt"}) {
    EXPECT_NE(listed.out.find(name), std::string::npos) << listed.out;
  }
}

// Between the change test and the upload a file's name is given to another
// file: a link to a file the user did not name, or a new file of the same
// size. Nothing is read through the name; the file fails alone.
TEST_F(ResourceUpload, AFileSwappedAfterTheChangeTestIsNotReadThroughItsName) {
  struct Case {
    std::string name;
    std::vector<std::string> flags;
    bool link;
    std::string failure;  // after "FAILED (", with B for b.txt's path
  };
  const Case cases[] = {
      {"checksum-link", {"--checksum"}, true, "failed to open file: open B: too many levels of symbolic links"},
      {"mtime-link", {}, true, "sha256: open B: too many levels of symbolic links"},
      {"checksum-other", {"--checksum"}, false, "failed to open file: B: no longer the file that was scanned"},
      {"mtime-other", {}, false, "sha256: B: no longer the file that was scanned"},
  };
  dir.write("elsewhere/secret.txt", "SECRET!");  // as long as b.txt
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write(c.name + "/a.txt", "alpha\n");
    dir.write(c.name + "/b.txt", "bravo!\n");
    setMTime(c.name + "/a.txt", 1700000000);
    setMTime(c.name + "/b.txt", 1700000100);
    // Both are on the service with another digest and time, so both are
    // decided for upload (with --checksum after reading their digests).
    for (auto [name, size] : {std::pair{"a.txt", 6}, std::pair{"b.txt", 7}}) {
      backend.seed({.path = "/" + c.name + "/", .originalName = name, .fileSize = size,
                    .metadata = metadataJSON(kAlphaBangSHA, 1600000000, size)});
    }
    const std::filesystem::path b = dir.path() / c.name / "b.txt";
    bool swapped = false;
    backend.onPrepared([&] {
      if (std::exchange(swapped, true)) return;
      if (c.link) {
        std::filesystem::remove(b);
        std::filesystem::create_symlink(dir.path() / "elsewhere/secret.txt", b);
      } else {
        dir.write("elsewhere/other.txt", "SECRET!");
        std::filesystem::rename(dir.path() / "elsewhere/other.txt", b);
      }
    });
    std::vector<std::string> args = {"sync", "resource", c.name, "--remote-path", "/" + c.name};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    RunResult r = run(args);
    std::string failure = c.failure;
    failure.replace(failure.find('B'), 1, b.string());
    const std::string reason = c.flags.empty() ? "mtime changed" : "checksum changed";
    e2e::expectPartialFailure(r,
                              fmt::format("Scanning {}...\nFound 2 files.\nFetching remote resource index...\n"
                                          "\nSyncing 2 files (0 skipped)...\n"
                                          "  [1/2] a.txt ({}) 6 B\n"
                                          "  [2/2] b.txt - FAILED ({})\n"
                                          "\nSync complete: 1 uploaded, 0 skipped, 1 failed\n",
                                          c.name, reason, failure),
                              "1 upload failed");
    for (const auto& resource : backend.resources()) {
      EXPECT_NE(backend.bytes(resource.id), "SECRET!") << resource.originalName;
      // b.txt is not even announced: the open comes first.
      EXPECT_FALSE(resource.originalName == "b.txt" && !resource.id.starts_with("seed")) << resource.path;
    }
    backend.onPrepared(nullptr);
  }
}

TEST_F(ResourceUpload, FileNamesAndServiceTextReachATerminalDefused) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  dir.write("photos/bad\xff.txt", "bad\n");
  dir.write("photos/bell\x07.txt", "ring\n");
  // Files go in scan order: bell's bytes are the third upload, refused with
  // a text that would retitle the window.
  backend.store.on("PUT", "/bucket/res-3").reply(403, "\x1b]0;pwned\x07" "denied");
  RunOptions options;
  options.env = {{"QV_API_URL", backend.url()}, {"QV_API_KEY", "test-key"}};
  options.workingDir = dir.path().string();
  auto shown = testing_support::runQvInPty({"sync", "resource", "photos"}, options, "");
  EXPECT_EQ(shown.exitCode, 1) << shown.output;
  EXPECT_NE(shown.output.find("\r\nError: 1 upload failed\r\n"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("  [2/4] bad" + r + ".txt (new) 4 B\r\n"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("  [3/4] bell" + r + ".txt - FAILED (failed to upload to storage: upload failed with "
                              "status 403: " + r + "]0;pwned" + r + "denied)\r\n"),
            std::string::npos)
      << shown.output;
  EXPECT_EQ(shown.output.find('\x1b'), std::string::npos) << shown.output;
  EXPECT_EQ(shown.output.find('\x07'), std::string::npos) << shown.output;
  // A name that is not UTF-8 reaches the service as valid JSON text.
  ASSERT_EQ(backend.resources().size(), 4u);
  EXPECT_EQ(backend.resources()[1].originalName, "bad" + r + ".txt");

  dir.write("photos/red\x1b[31m.txt", "red\n");
  shown = testing_support::runQvInPty({"upload", "resource", "photos/red\x1b[31m.txt"}, options, "");
  EXPECT_EQ(shown.exitCode, 0) << shown.output;
  EXPECT_NE(shown.output.find("Uploaded: red" + r + "[31m.txt\r\n"), std::string::npos) << shown.output;
  EXPECT_EQ(shown.output.find('\x1b'), std::string::npos) << shown.output;
}

TEST_F(ResourceUpload, ConcurrentUploadsNeverExceedTheBound) {
  for (int i = 0; i < 12; ++i) dir.write("photos/many/f" + std::to_string(i) + ".bin", std::string(100 + i, 'x'));
  // The first upload waits until a second one has begun, so the overlap is
  // certain however slowly the machine runs; each confirmation is held too,
  // so uploads beyond the bound would overlap visibly.
  std::atomic<int> prepared = 0;
  backend.onPrepared([&] {
    if (++prepared == 1) testing_support::eventually([&] { return prepared.load() >= 2; });
  });
  backend.holdConfirmations(std::chrono::milliseconds(150));
  RunResult r = sync({"--concurrent", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\nSync complete: 14 uploaded, 0 skipped, 0 failed\n"), std::string::npos) << r.out;
  EXPECT_LE(backend.maxInFlight(), 3);
  EXPECT_GE(backend.maxInFlight(), 2);
  EXPECT_EQ(backend.resources().size(), 14u);
  for (const auto& resource : backend.resources()) EXPECT_TRUE(resource.confirmed) << resource.originalName;
}

// ---- upload resource --------------------------------------------------------

TEST_F(ResourceUpload, UploadResourceSendsOneFileAndPrintsWhatTheServiceRecorded) {
  const std::string task = "0f1e2d3c-aaaa-bbbb-cccc-000000000001";
  backend.service.on("GET", "/api/v1/todolist")
      .replyJSON(200, e2e::taskListJSON({e2e::taskJSON(task, "Report")}));
  RunResult first = run({"upload", "resource", "photos/a.txt", "-f", "system//backup/.", "-t", "todolist", "-e",
                          "0f1e2d3c"});
  auto stored = backend.resources();
  ASSERT_EQ(stored.size(), 1u);
  // The type comes from this machine's MIME database: the line shows what
  // the service recorded.
  e2e::expectSuccess(first, "Uploading photos/a.txt...\n"
                            "Uploaded: a.txt\n"
                            "  ID:   res-1\n"
                            "  Size: 6 B\n"
                            "  MIME: " + stored[0].mimeType + "\n"
                            "  Path: /system/backup/\n"
                            "  Attached to: todolist/" + task + "\n");
  EXPECT_EQ(stored[0].path, "/system/backup/");
  EXPECT_EQ(stored[0].entityType, "todolist");
  EXPECT_EQ(stored[0].entityId, task);
  EXPECT_EQ(stored[0].metadata, "{}");

  RunResult second = run({"upload", "resource", "photos/sub/deeper/b.txt", "-t", "expense", "-e", "ab12"});
  ASSERT_EQ(backend.resources().size(), 2u);
  e2e::expectSuccess(second, "Uploading photos/sub/deeper/b.txt...\n"
                             "Uploaded: b.txt\n"
                             "  ID:   res-2\n"
                             "  Size: 7 B\n"
                             "  MIME: " + backend.resources().at(1).mimeType + "\n"
                             "  Attached to: expense/ab12\n");
  EXPECT_EQ(backend.resources().at(1).entityId, "ab12");
}

TEST_F(ResourceUpload, UploadResourceRefusals) {
  e2e::expectFailure(run({"upload", "resource", "photos/a.txt", "-t", "todolist"}),
                     "both --entity-type and --entity-id must be provided together");
  e2e::expectFailure(run({"upload", "resource", "photos"}),
                     "upload failed: cannot upload a directory: photos (use 'qv sync' to sync a folder)",
                     "Uploading photos...\n");
  EXPECT_EQ(backend.resources().size(), 0u);
  // Without a login the login error comes first.
  RunOptions bare;
  bare.workingDir = dir.path().string();
  e2e::expectFailure(testing_support::runQv({"upload", "resource", "photos/a.txt", "-t", "todolist"}, bare),
                     "not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
}

}  // namespace
