// The pieces of the resource uploads: sizes, name patterns, remote folders,
// virtual folder paths, the content digest and the change test.
#include "upload/resource_upload.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>

#include "api/json_value.h"
#include "support/temp_home.h"

namespace resource_upload_test {

// Units are multiples of 1024, so "1.5GB" gives 1.5 × 1024³ = 1610612736. A fraction of a byte is
// cut off, so "0.5b" gives 0. Spaces, letter case and an exponent such as "1e3B" are all accepted.
TEST(ParseSize, ReadsUnitsInAnyCaseAndCutsToWholeBytes) {
  struct Case {
    std::string text;
    std::int64_t bytes;
  };
  const Case cases[] = {
      {"10", 10}, {"1kb", 1024}, {" 2 KB ", 2048}, {"1.5GB", 1610612736}, {"0.5b", 0}, {"3MB", 3145728}, {"1e3B", 1000},
  };
  for (const auto& c : cases) {
    auto size = upload::parseSize(c.text);
    ASSERT_TRUE(size) << c.text << ": " << size.error().message;
    EXPECT_EQ(*size, c.bytes) << c.text;
  }
}

// Once the number or unit is reached, messages quote the text upper-cased, so "infGB" is reported
// as "INFGB". A count too big for the 64-bit result, such as 1e30 GB, is refused as too large.
TEST(ParseSize, RefusesWhatIsNotASize) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"", "empty size string"},
      {"KB", R"(missing numeric value in "KB")"},
      {"-1MB", R"(negative size "-1MB")"},
      {"1K", R"(invalid size "1K": "1K" is not a number)"},
      {"infGB", R"(invalid size "INFGB": "INF" is not a number)"},
      {"nan", R"(invalid size "NAN": "NAN" is not a number)"},
      {"1e30GB", R"(size "1E30GB" is too large)"},
  };
  for (const auto& c : cases) {
    auto size = upload::parseSize(c.text);
    ASSERT_FALSE(size) << c.text;
    EXPECT_EQ(size.error().message, c.error);
  }
}

// A '*' never crosses a slash, and "[^...]" negates a class. A backslash makes the next character
// literal, and "[é]" matches the two-byte "é" as one character. The pattern must cover the whole
// name, so "*x" fails on an empty name.
TEST(GlobMatch, MatchesWholeNamesLikeAShell) {
  struct Case {
    std::string pattern;
    std::string name;
    bool match;
  };
  const Case cases[] = {
      {"*.jpg", "a.jpg", true},      {"*.jpg", "a.jpeg", false},   {"thumb_*", "thumb_1.png", true},
      {"?.txt", "a.txt", true},      {"?.txt", "ab.txt", false},   {"[a-c]*", "bravo", true},
      {"[^a-c]*", "bravo", false},   {"\\*", "*", true},          {"\\*", "a", false},
      {"*", "a/b", false},           {"a*b*c", "axxbyyc", true},   {"a*b*c", "axxbyy", false},
      {"Thumbs.db", "Thumbs.db", true}, {"[é]", "é", true},        {"*x", "", false},
  };
  for (const auto& c : cases) {
    auto m = upload::globMatch(c.pattern, c.name);
    ASSERT_TRUE(m) << c.pattern << ": " << m.error().message;
    EXPECT_EQ(*m, c.match) << c.pattern << " ~ " << c.name;
  }
}

// The whole pattern is checked even when the name fails on its first character, as "z[a-" against
// "test" shows. The error therefore does not depend on how far matching got.
TEST(GlobMatch, MalformedPatternsAreErrorsEvenWhenTheNameFailsEarly) {
  for (std::string pattern : {"[a-", "[", "[]", "x\\", "z[a-"}) {
    auto m = upload::globMatch(pattern, "test");
    ASSERT_FALSE(m) << pattern;
    EXPECT_EQ(m.error().message, "syntax error in pattern");
  }
}

// Only the folder part of the relative name is appended, so a file at the top gives the base
// itself, and an empty base becomes "/". A base without a leading slash, such as "backup/", is
// kept as given.
TEST(RemoteFilePath, AppendsTheSubFolderToTheBase) {
  EXPECT_EQ(upload::remoteFilePath("/", "a.jpg"), "/");
  EXPECT_EQ(upload::remoteFilePath("", "a.jpg"), "/");
  EXPECT_EQ(upload::remoteFilePath("/", "2024/may/a.jpg"), "/2024/may/");
  EXPECT_EQ(upload::remoteFilePath("/backup/photos", "2024/may/a.jpg"), "/backup/photos/2024/may/");
  EXPECT_EQ(upload::remoteFilePath("backup/", "a.jpg"), "backup/");
}

// Doubled slashes and "." vanish, and ".." removes the segment before it. A leading ".." survives
// in a relative input ("../x" gives "/../x/") but is dropped at the root of an absolute one
// ("/../x" gives "/x/").
TEST(NormalizeFolderPath, StartsAndEndsWithASlash) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"system/backup", "/system/backup/"}, {"/projects//alpha/", "/projects/alpha/"}, {".", "/"}, {"./", "/"},
      {"/", "/"}, {"../x", "/../x/"}, {"/../x", "/x/"}, {"a/../b/./c", "/b/c/"}, {"a/../..", "/../"},
  };
  for (const auto& c : cases) EXPECT_EQ(upload::normalizeFolderPath(c.in), c.out) << c.in;
}

// Exclusion is tested first, so "thumb_a.jpg" is refused though it matches "*.jpg". Both bounds
// are inclusive: 10 and 20 pass, while 9 and 21 fail. A default-built filter accepts "a.png" at
// size 0.
TEST(MatchesFilter, ExcludeWinsThenIncludeThenInclusiveSizes) {
  upload::SyncFilter filter{.include = {"*.jpg"}, .exclude = {"thumb_*"}, .minSize = 10, .maxSize = 20};
  EXPECT_TRUE(upload::matchesFilter("a.jpg", 10, filter));
  EXPECT_TRUE(upload::matchesFilter("a.jpg", 20, filter));
  EXPECT_FALSE(upload::matchesFilter("a.jpg", 9, filter));
  EXPECT_FALSE(upload::matchesFilter("a.jpg", 21, filter));
  EXPECT_FALSE(upload::matchesFilter("thumb_a.jpg", 15, filter));
  EXPECT_FALSE(upload::matchesFilter("a.png", 15, filter));
  EXPECT_TRUE(upload::matchesFilter("a.png", 0, upload::SyncFilter{}));
}

// The "big" file is (1 << 21) + 7 = 2097159 bytes, so the digest must carry its state across whole
// blocks and a short tail. Comparing with sys::Sha256Of checks that the file and in-memory routes
// agree.
TEST(ComputeSHA256, DigestsWholeContentAcrossReadBlocks) {
  testing_support::TempHome dir;
  struct Case {
    std::string name;
    std::string content;
    std::string digest;
  };
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // Two whole read blocks and a few bytes more.
      {"big", std::string((std::size_t{1} << 21) + 7, 'q'),
       "26f17a50cbbd450fad34f7548fd00df1fc8762dc45ca42d7c46834ca528766d8"},
  };
  for (const auto& c : cases) {
    dir.write(c.name, c.content);
    auto digest = upload::computeSHA256((dir.path() / c.name).string());
    ASSERT_TRUE(digest) << c.name << ": " << digest.error().message;
    EXPECT_EQ(*digest, c.digest) << c.name;
    // The same digest of bytes held in memory, as a download is checked.
    EXPECT_EQ(sys::Sha256Of(c.content).value_or(""), c.digest) << c.name;
  }
}

// The link is refused at open instead of being followed to "target". The FIFO is rejected by its
// file type, with no open that could wait.
TEST(ComputeSHA256, RefusesLinksAndSpecialFilesWithoutWaiting) {
  testing_support::TempHome dir;
  dir.write("target", "secret");
  std::filesystem::create_symlink(dir.path() / "target", dir.path() / "link");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe").c_str(), 0600), 0);
  const std::string link = (dir.path() / "link").string();
  const std::string pipe = (dir.path() / "pipe").string();

  auto linked = upload::computeSHA256(link);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().message, "open " + link + ": too many levels of symbolic links");
  // A pipe with no writer would block a plain open for ever.
  auto piped = upload::computeSHA256(pipe);
  ASSERT_FALSE(piped);
  EXPECT_EQ(piped.error().message, pipe + ": not a regular file");
}

// In checksum mode needsUpload reads the file and returns its digest even when no upload is
// needed. When the flag is false, size and mtime alone decide. A null record gives "new" without
// reading the file.
TEST(NeedsUpload, ChecksumModeKeepsTheDigestItReadSoTheUploadNeedNotReadAgain) {
  testing_support::TempHome dir;
  dir.write("a.txt", "alpha\n");
  const std::string alpha = "b6a98d9ce9a2d9149288fa3df42d377c3e42737afdcdaf714e33c0a100b51060";
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "a.txt").c_str(), &info), 0);
  const upload::LocalFile file{"a.txt", (dir.path() / "a.txt").string(), 6, 1700000000, info.st_dev, info.st_ino};
  auto record = [](const std::string& sha) {
    api::ResourceResponse r;
    r.fileSize = 6;
    r.metadata = api::JsonValue(nlohmann::ordered_json{{"sha256", sha}, {"mtime", 1700000000}});
    return r;
  };

  const api::ResourceResponse other = record(std::string(64, '0'));
  upload::UploadDecision changed = upload::needsUpload(file, &other, true);
  EXPECT_TRUE(changed.upload);
  EXPECT_EQ(changed.reason, "checksum changed");
  EXPECT_EQ(changed.digest, alpha);

  const api::ResourceResponse same = record(alpha);
  upload::UploadDecision current = upload::needsUpload(file, &same, true);
  EXPECT_FALSE(current.upload);
  EXPECT_EQ(current.digest, alpha);

  // By size and time the content is not read at all.
  upload::UploadDecision byTime = upload::needsUpload(file, &other, false);
  // The differing digest of "other" is ignored here because its size 6 and mtime match the file.
  EXPECT_FALSE(byTime.upload);
  EXPECT_EQ(byTime.digest, "");
  upload::UploadDecision fresh = upload::needsUpload(file, nullptr, true);
  EXPECT_EQ(fresh.reason, "new");
  EXPECT_EQ(fresh.digest, "");
}

// Only a true mark counts: a service that keeps values as text turns the
// prepare's false into "false", which is no confirmation either. A record
// without a mark was made by other means and counts as it is; metadata that
// is not an object, or is far too large, counts as absent.
TEST(UploadConfirmed, OnlyATrueMarkOrNoMarkAtAllCounts) {
  struct Case {
    std::string metadata;  // JSON text
    bool confirmed;
  };
  // Case matters, and no other truthy form counts: "TRUE", "yes", 1 and null are all unconfirmed.
  // The last case holds a false mark inside metadata padded with 100 KiB of text, yet it still
  // counts as confirmed.
  const Case cases[] = {
      {R"({"synced":true})", true},
      {R"({"synced":"true"})", true},
      {R"({"synced":false})", false},
      {R"({"synced":"false"})", false},
      {R"({"synced":"TRUE"})", false},
      {R"({"synced":"yes"})", false},
      {R"({"synced":1})", false},
      {R"({"synced":null})", false},
      {R"({"mtime":1700000000})", true},
      {R"("synced: false")", true},
      {R"([{"synced":false}])", true},
      {R"({"synced":false,"notes":")" + std::string(100 * 1024, 'x') + R"("})", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metadata.substr(0, 40));
    api::ResourceResponse record;
    record.metadata = api::JsonValue(nlohmann::ordered_json::parse(c.metadata));
    EXPECT_EQ(upload::uploadConfirmed(record), c.confirmed);
  }
}

// Every record under the file's key counts: any confirmed one that matches
// leaves the file alone; an unconfirmed one that matches says why the file is
// sent (its upload was stopped); otherwise the last confirmed record decides.
TEST(NeedsUpload, EveryRecordUnderTheKeyCounts) {
  // The path does not exist, which works because with checksum mode off only size and mtime are
  // compared.
  const upload::LocalFile file{"a.txt", "/nowhere/a.txt", 6, 1700000000, 0, 0};
  auto record = [](std::int64_t size, const std::string& metadata) {
    api::ResourceResponse r;
    r.fileSize = size;
    r.metadata = api::JsonValue(nlohmann::ordered_json::parse(metadata));
    return r;
  };
  const auto marked = record(6, R"({"mtime":1700000000,"synced":true})");
  // Text values must compare like their typed forms: the string "1700000000" matches the file's
  // mtime, and "true" confirms.
  const auto markedText = record(6, R"({"mtime":"1700000000","synced":"true"})");
  const auto older = record(5, R"({"mtime":1600000000,"synced":true})");
  const auto stopped = record(6, R"({"mtime":1700000000,"synced":false})");
  const auto stoppedText = record(6, R"({"mtime":"1700000000","synced":"false"})");
  // Bare-string metadata carries no mtime. On its own it yields "no remote mtime", but it does not
  // stop a matching record beside it from deciding.
  const auto odd = record(6, R"("uploaded by hand")");
  struct Case {
    const char* name;
    std::vector<api::ResourceResponse> records;
    std::string reason;  // empty: up to date
  };
  // In "older then stopped edit" the confirmed record has size 5, while the record that matches is
  // unconfirmed, so the reason is "not confirmed" rather than "size changed". "stopped then older"
  // shows that position does not change this. A confirmed match, as in "marked before stopped",
  // leaves the file alone.
  const Case cases[] = {
      {"marked after older", {older, marked}, ""},
      {"marked before stopped", {marked, stopped}, ""},
      {"marked as text", {older, markedText}, ""},
      {"older then stopped edit", {older, stopped}, "not confirmed"},
      {"older then stopped edit as text", {older, stoppedText}, "not confirmed"},
      {"stopped then older", {stoppedText, older}, "not confirmed"},
      {"only older", {older}, "size changed"},
      {"odd metadata", {odd}, "no remote mtime"},
      {"odd metadata beside a match", {odd, marked}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upload::UploadDecision decision = upload::needsUpload(file, c.records, false);
    EXPECT_EQ(decision.upload, !c.reason.empty());
    EXPECT_EQ(decision.reason, c.reason);
  }
}

}  // namespace
