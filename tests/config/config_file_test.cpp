/*
 * Tests config::Load and config::Save against the real file at ~/.config/qv/config.yaml under a
 * fresh temporary HOME per test or case. Load takes a Selection holding the context flag and the
 * QV_* values. A missing file yields a default Config. Errors come back in an error() whose
 * message is checked word for word. Parse failures carry a fixed prefix, while read and mkdir
 * failures do not. Save writes fixed block YAML with private permissions. It writes through a
 * symlinked file and leaves no temporary file behind. Saved values must read back equal to what
 * was saved.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "config/config.h"
#include "config_test_support.h"

namespace config_file_test {

using config::Config;
using config_testing::TempHome;

// A std::string copy, so it can fill Context initializers and be compared directly.
const std::string kDefaultURL(config::kDefaultAPIURL);

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits. If stat fails, the failure is recorded and the zero-initialised struct yields mode 0.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// With no file, the flag "flagged" and the QV context "other" are both ignored, and the current
// context stays "default".
TEST(Load, MissingFileIsDefaultWithoutOverrides) {
  TempHome home;
  auto cfg = config::Load(config::Selection{"flagged", {.context = "other"}});
  ASSERT_TRUE(cfg) << cfg.error().message;
  EXPECT_EQ(cfg->current_context, "default");
  EXPECT_TRUE(cfg->contexts.empty());
  EXPECT_FALSE(std::filesystem::exists(home.dir()));  // loading never creates anything
}

// The context fields are compared in the order api_url, token, api_key, user. The number 12345 is
// read back as the string "12345". A null context (~) reads like an absent one, as an empty
// Context.
TEST(Load, ReadsContextsIgnoringUnknownKeysAndOrder) {
  TempHome home;
  home.write(
      "extra: [1, 2]\n"
      "contexts:\n"
      "  - context:\n"
      "      user: ann\n"
      "      token: 12345\n"
      "      api_url: https://a.example\n"
      "      colour: blue\n"
      "    name: a\n"
      "  - name: b\n"
      "  - name: c\n"
      "    context: ~\n"
      "current-context: b\n");
  auto cfg = config::Load(config::Selection{});
  ASSERT_TRUE(cfg) << cfg.error().message;
  EXPECT_EQ(cfg->current_context, "b");
  ASSERT_EQ(cfg->contexts.size(), 3u);
  EXPECT_EQ(cfg->contexts[0], (config::NamedContext{"a", {"https://a.example", "12345", "", "ann"}}));
  EXPECT_EQ(cfg->contexts[1], (config::NamedContext{"b", {}}));
  EXPECT_EQ(cfg->contexts[2].name, "c");
}

// Saved by an editor that marks the encoding, the file reads as it did.
TEST(Load, ReadsPastALeadingByteOrderMark) {
  TempHome home;
  home.write("\xEF\xBB\xBF" "current-context: a\ncontexts:\n  - name: a\n    context:\n      api_url: https://a.example\n");
  auto cfg = config::Load(config::Selection{});
  ASSERT_TRUE(cfg) << cfg.error().message;
  EXPECT_EQ(cfg->current_context, "a");
  ASSERT_EQ(cfg->contexts.size(), 1u);
  EXPECT_EQ(cfg->contexts[0], (config::NamedContext{"a", {"https://a.example", "", "", ""}}));
}

// The older form has api_url, token or api_key at the top level. When any of these is present, it
// becomes a single context named "default", which is made current. A missing URL is filled with
// the default. A current-context key marks the file as the newer form and blocks migration.
TEST(Load, MigratesTheSingleServerForm) {
  struct Case {
    const char* label;
    std::string file;
    bool migrated;
    config::Context context;
  };
  const Case cases[] = {
      {"url and token", "api_url: https://old.example\ntoken: t1\n", true, {"https://old.example", "t1", "", ""}},
      {"token only: default URL", "token: t1\n", true, {kDefaultURL, "t1", "", ""}},
      {"url only", "api_url: https://old.example\n", true, {"https://old.example", "", "", ""}},
      {"api key only is kept too", "api_key: k1\n", true, {kDefaultURL, "", "k1", ""}},
      {"all three", "api_url: u\ntoken: t\napi_key: k\n", true, {"u", "t", "k", ""}},
      {"empty file", "", false, {}},
      {"only comments", "# nothing here\n", false, {}},
      {"unknown keys only", "theme: dark\n", false, {}},
      {"legacy keys with a current context are not migrated", "current-context: x\ntoken: t\n", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempHome home;
    home.write(c.file);
    auto cfg = config::Load(config::Selection{});
    ASSERT_TRUE(cfg) << cfg.error().message;
    if (c.migrated) {
      EXPECT_EQ(cfg->current_context, "default");
      ASSERT_EQ(cfg->contexts.size(), 1u);
      EXPECT_EQ(cfg->contexts[0].name, "default");
      EXPECT_EQ(cfg->contexts[0].context, c.context);
    } else {
      EXPECT_TRUE(cfg->contexts.empty());
    }
  }
}

// The flag wins; an empty flag falls back to the QV context; an empty QV context falls back to the
// file's current-context. The chosen name is never checked against the list, so "nowhere" is kept
// as is.
TEST(Load, SelectsTheOverrideThenQVContextWithoutLookingItUp) {
  TempHome home;
  home.write("current-context: a\ncontexts:\n  - name: a\n  - name: b\n");
  EXPECT_EQ(config::Load(config::Selection{"", {.context = "b"}})->current_context, "b");
  EXPECT_EQ(config::Load(config::Selection{"", {.context = ""}})->current_context, "a");
  EXPECT_EQ(config::Load(config::Selection{"nowhere", {.context = "b"}})->current_context, "nowhere");
}

// Each shape is valid-looking YAML of the wrong kind, or broken YAML. All of them must fail with
// the same prefix rather than being partly loaded.
TEST(Load, MalformedFilesFailWithAParseError) {
  const char* files[] = {
      "current-context: [unclosed\n",
      "just a scalar\n",
      "contexts: not-a-list\n",
      "contexts:\n  - just-a-string\n",
      "contexts:\n  - name: a\n    context: [1]\n",
      "current-context: {a: 1}\n",
      "contexts:\n  - name: a\n    context:\n      token: [x]\n",
  };
  for (const char* text : files) {
    SCOPED_TRACE(text);
    TempHome home;
    home.write(text);
    auto cfg = config::Load(config::Selection{});
    ASSERT_FALSE(cfg);
    EXPECT_TRUE(cfg.error().message.starts_with("failed to parse config: ")) << cfg.error().message;
  }
}

// Read errors carry no parse prefix; the message is "read", the path and the system reason.
TEST(Load, UnreadableFileIsReturnedUnwrapped) {
  TempHome home;
  std::filesystem::create_directories(home.file());  // a folder where the file should be
  auto cfg = config::Load(config::Selection{});
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().message, "read " + home.file() + ": is a directory");
}

// Keys come in the order current-context, then contexts. Entries use a four-space indent, and
// fields come in the order api_url, token, api_key, user. Empty fields are left out except
// api_url, which is written as "". A default Config writes an empty flow list.
TEST(Save, WritesBlockYAMLWithFourSpaceIndentInKeyOrder) {
  TempHome home;
  Config c;
  c.current_context = "work";
  c.contexts = {{"work", {"https://work.example/api/v1", "tok", "key", "ann"}},
                {"bare", {"", "", "", ""}}};
  ASSERT_TRUE(config::Save(c));
  EXPECT_EQ(home.read(),
            "current-context: work\n"
            "contexts:\n"
            "    - name: work\n"
            "      context:\n"
            "        api_url: https://work.example/api/v1\n"
            "        token: tok\n"
            "        api_key: key\n"
            "        user: ann\n"
            "    - name: bare\n"
            "      context:\n"
            "        api_url: \"\"\n");
  ASSERT_TRUE(config::Save(Config{}));
  EXPECT_EQ(home.read(), "current-context: \"\"\ncontexts: []\n");
}

// Values that look like other types, start with YAML indicators, carry leading or trailing spaces,
// or contain quotes, backslashes, control characters or UTF-8 must all survive Save followed by
// Load.
TEST(Save, AwkwardValuesRoundTrip) {
  const std::string values[] = {"",         "true",          "123",          "0x1F",       "2025-06-01", "~",
                                "null",     "- dash",        "a: b",         "a #b",       " lead",      "trail ",
                                "quo\"te",  "back\\slash",   "line\nbreak",  "tab\there",  "caf\xC3\xA9", "[x]",
                                "{y}",      "*alias",        "&anchor",      "!tag",       "%pct",       "@at",
                                "`tick",    "key:",          "?q",           "|pipe",      ">fold",      "'single'",
                                "https://x.example/api/v1?a=b&c=d#frag", "\x01\x7f"};
  // One file holding every value in every position, saved and read back once.
  TempHome home;
  // Each value overwrites the same file. Equality is checked with Config's operator==, and the
  // file text is printed on failure.
  for (const auto& v : values) {
    SCOPED_TRACE(v);
    Config c;
    c.current_context = v;
    c.contexts = {{v, {v, v.empty() ? "t" : v, v, v}}, {"n" + v, {"u" + v, v, "", v}}};
    ASSERT_TRUE(config::Save(c));
    auto back = config::Load(config::Selection{});
    ASSERT_TRUE(back) << back.error().message << "\n" << home.read();
    EXPECT_EQ(*back, c) << home.read();
  }
}

// The folder and ~/.config get 0700 and the file gets 0600. Saving again brings loosened modes
// back to these values.
TEST(Save, CreatesPrivateFolderAndFileAndTightensLooseModes) {
  TempHome home;
  ASSERT_TRUE(config::Save(Config{}));
  EXPECT_EQ(modeOf(home.dir()), 0700u);
  EXPECT_EQ(modeOf(home.home() + "/.config"), 0700u);
  EXPECT_EQ(modeOf(home.file()), 0600u);

  ASSERT_EQ(::chmod(home.dir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(home.file().c_str(), 0644), 0);
  ASSERT_TRUE(config::Save(Config{}));
  EXPECT_EQ(modeOf(home.dir()), 0700u);
  EXPECT_EQ(modeOf(home.file()), 0600u);
  // No temporary file is left behind.
  int entries = 0;
  // Only config.yaml may remain, so any temporary file the save used was renamed into place or
  // removed.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(home.dir())) ++entries;
  EXPECT_EQ(entries, 1);
}

// The relative link target resolves from ~/.config/qv to ~/dotfiles/qv.yaml. Save must keep the
// link and write the target, which also gets 0600.
TEST(Save, KeepsASymlinkedConfigAndReplacesItsTarget) {
  TempHome home;
  std::filesystem::create_directories(home.dir());
  std::filesystem::create_directories(home.home() + "/dotfiles");
  std::string target = home.home() + "/dotfiles/qv.yaml";
  ASSERT_EQ(::symlink("../../dotfiles/qv.yaml", home.file().c_str()), 0);
  Config c;
  c.current_context = "linked";
  ASSERT_TRUE(config::Save(c));
  EXPECT_TRUE(std::filesystem::is_symlink(home.file()));
  EXPECT_EQ(config_testing::TempHome::readFile(target), "current-context: linked\ncontexts: []\n");
  EXPECT_EQ(modeOf(target), 0600u);
  EXPECT_EQ(config::Load(config::Selection{})->current_context, "linked");
}

// The QV context "b" becomes current_context on load, so saving stores "b" as current. GetContext
// returns a pointer into the stored list, so setting user through it is saved too.
TEST(Save, SavingAfterLoadWritesTheSelectedContextAsCurrent) {
  TempHome home;
  home.write("current-context: a\ncontexts:\n  - name: a\n  - name: b\n");
  auto cfg = config::Load(config::Selection{"", {.context = "b"}});
  ASSERT_TRUE(cfg);
  cfg->GetContext("b")->user = "bob";
  ASSERT_TRUE(config::Save(*cfg));
  auto back = config::Load(config::Selection{});
  ASSERT_TRUE(back);
  EXPECT_EQ(back->current_context, "b");
  EXPECT_EQ(back->GetContext("b")->user, "bob");
  EXPECT_EQ(back->GetContext("a")->api_url, "");
}

// A plain file where the qv folder belongs makes the folder creation fail; the message is passed
// through without a prefix.
TEST(Save, FailuresAreReturnedUnwrapped) {
  TempHome home;
  std::filesystem::create_directories(home.home() + "/.config");
  { std::ofstream(home.dir()) << "a file where the folder should be"; }
  auto saved = config::Save(Config{});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "mkdir " + home.dir() + ": not a directory");
}

// A configuration that is no regular file, or too large, fails to load
// instead of blocking (a FIFO nobody writes to) or filling memory.
TEST(Load, AFIFOOrAHugeFileFailsWithoutHanging) {
  TempHome home;
  std::filesystem::create_directories(home.dir());
  ASSERT_EQ(::mkfifo(home.file().c_str(), 0600), 0);
  auto fifo = config::Load(config::Selection{});
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().message, "read " + home.file() + ": not a regular file");

  std::filesystem::remove(home.file());
  // 16u << 20 is 16777216 bytes of 'x'. Together with the other text, this is just over the
  // 16777216-byte limit.
  home.write("current-context: a\n# " + std::string(16u << 20, 'x') + "\n");
  auto huge = config::Load(config::Selection{});
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message, "read " + home.file() + ": larger than 16777216 bytes");
}

// Ten thousand references to one large anchor: a small file that would
// expand to a gigabyte is refused, so it is never rewritten either.
TEST(Load, AliasesThatExpandBeyondTheBoundFailToParse) {
  // 102400 bytes referenced 10000 times expands to about 1.02e9 bytes, far past the 16777216-byte
  // bound. The second file shows that ordinary alias use still loads.
  TempHome home;
  std::string file = "current-context: a\nanchor: &big " + std::string(100 * 1024, 'x') + "\ncontexts:\n";
  for (int i = 0; i < 10000; ++i) file += "  - name: *big\n";
  home.write(file);
  auto cfg = config::Load(config::Selection{});
  ASSERT_FALSE(cfg);
  EXPECT_EQ(cfg.error().message, "failed to parse config: the configuration expands to more than 16777216 bytes");

  home.write("current-context: a\nshared: &u https://x.example\ncontexts:\n"
             "  - name: a\n    context: {api_url: *u}\n  - name: b\n    context: {api_url: *u}\n");
  auto fine = config::Load(config::Selection{});
  ASSERT_TRUE(fine) << fine.error().message;
  EXPECT_EQ(fine->contexts[1].context.api_url, "https://x.example");
}

// Other YAML readers take .inf and .nan, in any case, for floats.
TEST(Save, QuotesInfinityAndNotANumberSoTheyReadBackAsText) {
  TempHome home;
  Config c;
  c.current_context = ".inf";
  c.contexts = {{".NaN", {".Inf", ".nan", ".INF", ".NAN"}}};
  ASSERT_TRUE(config::Save(c));
  const std::string written = home.read();
  for (const char* value : {".inf", ".NaN", ".Inf", ".nan", ".INF", ".NAN"}) {
    EXPECT_NE(written.find(std::string("\"") + value + "\""), std::string::npos) << value << "\n" << written;
  }
  auto back = config::Load(config::Selection{});
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, c);
}

}  // namespace

