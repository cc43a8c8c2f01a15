// The pure pieces of the resource uploads: sizes, name patterns, remote
// folders and virtual folder paths.
#include "cmd/resource_upload.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Spaces around the text are ignored, units may be in any case, and a number with no unit is in
// bytes. Units step by 1024: 1.5GB is 1.5 × 1073741824 = 1610612736. A fraction of a byte is cut,
// so 0.5b gives 0. Exponent notation is accepted, so 1e3B gives 1000.
TEST(ParseSize, ReadsUnitsInAnyCaseAndCutsToWholeBytes) {
  struct Case {
    std::string text;
    std::int64_t bytes;
  };
  const Case cases[] = {
      {"10", 10}, {"1kb", 1024}, {" 2 KB ", 2048}, {"1.5GB", 1610612736}, {"0.5b", 0}, {"3MB", 3145728}, {"1e3B", 1000},
  };
  for (const auto& c : cases) {
    auto size = cmd::parseSize(c.text);
    ASSERT_TRUE(size) << c.text << ": " << size.error().message;
    EXPECT_EQ(*size, c.bytes) << c.text;
  }
}

// Most messages quote the text upper-cased ("INFGB"), while the negative case quotes the input as
// typed. "1K" is refused because K alone is not taken as a unit, so the whole of "1K" is reported
// as the number. inf and nan are not numbers here. 1e30GB exceeds the int64 byte count.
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
    auto size = cmd::parseSize(c.text);
    ASSERT_FALSE(size) << c.text;
    EXPECT_EQ(size.error().message, c.error);
  }
}

// * and ? never match '/', and ? matches exactly one character. Classes take ranges and ^
// negation, and a backslash makes the next character literal. "[é]" matches the two-byte é as one
// character. "*x" cannot match an empty name.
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
    auto m = cmd::globMatch(c.pattern, c.name);
    ASSERT_TRUE(m) << c.pattern << ": " << m.error().message;
    EXPECT_EQ(*m, c.match) << c.pattern << " ~ " << c.name;
  }
}

// "z[a-" against "test" already fails at 'z', yet it still reports a syntax error. The whole
// pattern is checked, not just the part the name reached.
TEST(GlobMatch, MalformedPatternsAreErrorsEvenWhenTheNameFailsEarly) {
  for (std::string pattern : {"[a-", "[", "[]", "x\\", "z[a-"}) {
    auto m = cmd::globMatch(pattern, "test");
    ASSERT_FALSE(m) << pattern;
    EXPECT_EQ(m.error().message, "syntax error in pattern");
  }
}

// Only the folder part of the relative path is kept and appended to the base, and the file name is
// dropped. An empty base counts as "/". "backup/" comes back without a leading slash, so the base
// itself is not normalized.
TEST(RemoteFilePath, AppendsTheSubFolderToTheBase) {
  EXPECT_EQ(cmd::remoteFilePath("/", "a.jpg"), "/");
  EXPECT_EQ(cmd::remoteFilePath("", "a.jpg"), "/");
  EXPECT_EQ(cmd::remoteFilePath("/", "2024/may/a.jpg"), "/2024/may/");
  EXPECT_EQ(cmd::remoteFilePath("/backup/photos", "2024/may/a.jpg"), "/backup/photos/2024/may/");
  EXPECT_EQ(cmd::remoteFilePath("backup/", "a.jpg"), "backup/");
}

// Repeated slashes collapse, "." segments vanish and ".." removes the segment before it. A leading
// ".." stays on relative input ("../x") but is dropped at the root ("/../x"). Then a slash is
// added at both ends.
TEST(NormalizeFolderPath, StartsAndEndsWithASlash) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"system/backup", "/system/backup/"}, {"/projects//alpha/", "/projects/alpha/"}, {".", "/"}, {"./", "/"},
      {"/", "/"}, {"../x", "/../x/"}, {"/../x", "/x/"}, {"a/../b/./c", "/b/c/"}, {"a/../..", "/../"},
  };
  for (const auto& c : cases) EXPECT_EQ(cmd::normalizeFolderPath(c.in), c.out) << c.in;
}

// Exclude patterns are checked before include patterns, so "thumb_a.jpg" is refused although it
// ends in .jpg. Both size bounds are inclusive, so 10 and 20 pass while 9 and 21 do not. A default
// SyncFilter lets any name through, even at size 0.
TEST(MatchesFilter, ExcludeWinsThenIncludeThenInclusiveSizes) {
  cmd::SyncFilter filter{.include = {"*.jpg"}, .exclude = {"thumb_*"}, .minSize = 10, .maxSize = 20};
  EXPECT_TRUE(cmd::matchesFilter("a.jpg", 10, filter));
  EXPECT_TRUE(cmd::matchesFilter("a.jpg", 20, filter));
  EXPECT_FALSE(cmd::matchesFilter("a.jpg", 9, filter));
  EXPECT_FALSE(cmd::matchesFilter("a.jpg", 21, filter));
  EXPECT_FALSE(cmd::matchesFilter("thumb_a.jpg", 15, filter));
  EXPECT_FALSE(cmd::matchesFilter("a.png", 15, filter));
  EXPECT_TRUE(cmd::matchesFilter("a.png", 0, cmd::SyncFilter{}));
}

}  // namespace
