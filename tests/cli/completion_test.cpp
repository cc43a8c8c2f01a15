// Completion scripts generated from the fixture tree, checked by running
// them in bash, zsh and fish the way each shell runs a completion function.
#include <gtest/gtest.h>

#include "fixture_tree.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace completion_test {

using cli_test::Fixture;
using testing_support::RunOptions;
using testing_support::TempHome;

// Generates each shell's completion script by running `completion <shell>` on the fixture tree,
// writes it into a temporary HOME and runs it in the real shell. For bash, complete fills
// COMP_WORDS and COMP_CWORD, calls _qv and reads COMPREPLY. For zsh, completeZsh replaces the
// completion builtins with functions that print matches. For fish, completeFish runs `complete -C`
// and keeps only the name field. Every shell run goes through runShell, which requires exit status
// 0 and empty standard error, so a script error fails the test instead of quietly giving fewer
// candidates.
std::string scriptFor(const std::string& shell) {
  Fixture f;
  auto status = f.run(cli::Args{"completion", shell});
  EXPECT_TRUE(status) << shell;
  EXPECT_EQ(f.err.str(), "");
  return f.out.str();
}

// Single-quotes a word for a shell program; each embedded quote becomes '\'' (close, escaped
// quote, reopen), so o'b becomes 'o'\''b'. An empty word becomes '', so an empty word under the
// cursor still counts as an array element.
std::string shellWord(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs `shell` with `args` and `home` as HOME; the run must succeed and
// leave standard error empty. Gives standard output.
std::string runShell(const TempHome& home, const std::string& shell, const std::vector<std::string>& args) {
  // The options point at `home` only for the duration of runQv; `binary` selects the program that
  // receives `args`.
  RunOptions options;
  options.home = &home;
  options.binary = shell;
  auto result = testing_support::runQv(args, options);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  return result.out;
}

// Context names that test quoting: one with a space, a YAML doubled quote ('o''brien' is o'brien),
// an escaped double quote (q"t), and a trailing comment that must not join the name. The entry
// under `other` is not in `contexts` and is never expected among the offers. Bash and zsh expect
// the names in file order; fish expects them sorted.
const char* kConfig =
    "current-context: work\n"
    "contexts:\n"
    "    - name: work\n"
    "      context:\n"
    "        api_url: https://example.invalid\n"
    "    - name: \"home lab\"\n"
    "      context: {}\n"
    "    - name: 'o''brien'\n"
    "      context: {}\n"
    "    - name: \"q\\\"t\"\n"
    "      context: {}\n"
    "    - name: wide # the big one\n"
    "      context: {}\n"
    "other:\n"
    "    - name: notacontext\n";

// Completes the last of `words` (the word under the cursor, possibly empty)
// with the bash script, and returns COMPREPLY.
std::vector<std::string> complete(const TempHome& home, const std::vector<std::string>& words) {
  // `|| exit 3` turns a failed source into a nonzero exit, which runShell rejects.
  std::string program = "source \"$HOME/qv.bash\" || exit 3\nCOMP_WORDS=(";
  for (const auto& word : words) program += shellWord(word) + " ";
  // COMP_CWORD is the index of the last word, so {"qv", ""} gives 1; `words` must not be empty, or
  // size() - 1 wraps around.
  program += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\n_qv\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  std::vector<std::string> lines;
  std::string line;
  for (char c : runShell(home, "/bin/bash", {"-c", program})) {
    if (c == '\n') {
      // With an empty COMPREPLY, printf still prints one empty line; dropping empty lines turns
      // that into an empty vector.
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  return lines;
}

TEST(Completion, BashScriptIsValidBash) {
  TempHome home;
  home.write("qv.bash", scriptFor("bash"));
  // `bash -n` parses the script without running it, so this catches syntax errors alone.
  runShell(home, "/bin/bash", {"-n", (home.path() / "qv.bash").string()});
}

TEST(Completion, BashOffersCommandsAliasesFlagsAndContexts) {
  TempHome home;
  home.write("qv.bash", scriptFor("bash"));
  home.write(".config/qv/config.yaml", kConfig);
  using Words = std::vector<std::string>;
  const std::pair<Words, Words> cases[] = {
      {{"qv", ""}, {"completion", "get", "graph", "help", "link", "login", "set"}},
      {{"qv", "g"}, {"get", "graph"}},
      {{"qv", "get", ""}, {"notes", "task"}},
      {{"qv", "get", "t"}, {"task"}},
      {{"qv", "get", "tasks", "-"},
       {"--context", "--help", "-h", "--limit", "-l", "--output", "-o", "--status", "--tags", "--timeout",
        "--watch", "-w"}},                                          // never the hidden --secret
      {{"qv", "get", "task", "--l"}, {"--limit"}},
      {{"qv", "--context", "x", "get", ""}, {"notes", "task"}},    // a flag's value is no command
      {{"qv", "--context", "=", "x", "get", ""}, {"notes", "task"}},
      {{"qv", "get", "-h", ""}, {"notes", "task"}},                // a bool flag owns no value
      {{"qv", "completion", ""}, {"bash", "fish", "powershell", "zsh"}},
      {{"qv", "help", ""}, {"completion", "get", "graph", "link", "login", "set"}},
      {{"qv", "help", "get", ""}, {"notes", "task"}},
      {{"qv", "get", "nosuch", ""}, {}},                           // the walk ended: nothing to offer
      {{"qv", "graph", ""}, {}},
      {{"qv", "get", "task", "--limit", ""}, {}},
      {{"qv", "--context", ""}, {"work", "home\\ lab", "o\\'brien", "q\\\"t", "wide"}},
      {{"qv", "get", "task", "--context", "w"}, {"work", "wide"}},
      {{"qv", "get", "task", "--context", "=", ""}, {"work", "home\\ lab", "o\\'brien", "q\\\"t", "wide"}},
      {{"qv", "get", "task", "--context", "=", "h"}, {"home\\ lab"}},
      {{"qv", "get", "task", "--context=wo"}, {"--context=work"}},  // "=" not a word break
      {{"qv", "login", "--context", ""}, {"work", "home\\ lab", "o\\'brien", "q\\\"t", "wide"}},
  };
  for (const auto& [words, expected] : cases) {
    // Printing the words identifies which case failed.
    EXPECT_EQ(complete(home, words), expected) << testing::PrintToString(words);
  }
}

// Runs the zsh script's completion function the way zsh's completion system
// calls it: with extended globbing on, and `words` and `CURRENT` set. The
// system's own builtins are replaced by stand-ins that print what would be
// offered (matching the word under the cursor, as they would).
std::vector<std::string> completeZsh(const TempHome& home, const std::vector<std::string>& words) {
  std::string program = R"ZSH(
compdef() { : }
compadd() { [[ $1 == -a ]] && print -rl -- ${(M)${(@P)2}:#${PREFIX}*} }
_describe() {
  local -a items=(${(@P)${@[-1]}})
  items=(${(M)${items%%:*}:#${PREFIX}*})
  (( $#items )) || return 1
  print -rl -- $items
}
compset() { [[ $1 == -P ]] && PREFIX=${PREFIX#*=} }
_files() { print -r -- '<files>' }
source "$HOME/qv.zsh" || exit 3
complete_words() {
  emulate -L zsh
  setopt extended_glob
  local -a words=("$@")
  local CURRENT=$#words PREFIX=${words[-1]}
  _qv
}
complete_words)ZSH";
  // The words are passed as arguments to the complete_words call that ends the program.
  for (const auto& word : words) program += " " + shellWord(word);
  program += "\n";
  std::vector<std::string> lines;
  std::string line;
  // -f skips the startup files, so user configuration cannot change what is offered.
  for (char c : runShell(home, "/usr/bin/zsh", {"-f", "-c", program})) {
    if (c == '\n') {
      // Unlike the bash reader, empty lines are kept; an empty candidate would show up as "".
      lines.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  return lines;
}

TEST(Completion, ZshScriptIsValidZsh) {
  TempHome home;
  home.write("qv.zsh", scriptFor("zsh"));
  runShell(home, "/usr/bin/zsh", {"-n", (home.path() / "qv.zsh").string()});
}

TEST(Completion, ZshOffersCommandsAliasesFlagsAndContexts) {
  TempHome home;
  home.write("qv.zsh", scriptFor("zsh"));
  home.write(".config/qv/config.yaml", kConfig);
  using Words = std::vector<std::string>;
  // Zsh expects raw names, such as "home lab" without backslashes. Where bash offers nothing
  // (after an unknown subcommand or a flag that takes a value), zsh falls back to files.
  const std::pair<Words, Words> cases[] = {
      {{"qv", ""}, {"completion", "get", "graph", "help", "link", "login", "set"}},
      {{"qv", "g"}, {"get", "graph"}},
      {{"qv", "--context", "x", "get", ""}, {"notes", "task"}},
      {{"qv", "get", "t"}, {"task"}},
      {{"qv", "get", "tasks", "--l"}, {"--limit"}},
      {{"qv", "get", "nosuch", ""}, {"<files>"}},
      {{"qv", "get", "task", "--limit", ""}, {"<files>"}},
      {{"qv", "--context", ""}, {"work", "home lab", "o'brien", "q\"t", "wide"}},
      {{"qv", "get", "task", "--context", "w"}, {"work", "wide"}},
      {{"qv", "get", "task", "--context=wo"}, {"work"}},
      {{"qv", "login", "--context", ""}, {"work", "home lab", "o'brien", "q\"t", "wide"}},
  };
  for (const auto& [words, expected] : cases) {
    EXPECT_EQ(completeZsh(home, words), expected) << testing::PrintToString(words);
  }
}

// What fish offers for a command line typed up to the cursor: the first
// field of each line of `complete -C`, in fish's own order.
std::vector<std::string> completeFish(const TempHome& home, const std::string& line) {
  // The command line is passed as $argv[1], so fish receives it unsplit, with its spaces and
  // trailing space intact; --no-config keeps user configuration out.
  const std::string out = runShell(
      home, "/usr/bin/fish", {"--no-config", "-c", "source $HOME/qv.fish; or exit 3; complete -C $argv[1]", line});
  std::vector<std::string> offered;
  std::string entry;
  bool inName = true;
  // Keeps each line's text before its first tab and discards the description after it; inName is
  // reset at every newline.
  for (char c : out) {
    if (c == '\n') {
      offered.push_back(entry);
      entry.clear();
      inName = true;
    } else if (c == '\t') {
      inName = false;
    } else if (inName) {
      entry.push_back(c);
    }
  }
  return offered;
}

TEST(Completion, FishScriptIsValidFish) {
  TempHome home;
  home.write("qv.fish", scriptFor("fish"));
  runShell(home, "/usr/bin/fish", {"--no-config", "-n", (home.path() / "qv.fish").string()});
}

TEST(Completion, FishOffersCommandsFlagsAndContexts) {
  TempHome home;
  home.write("qv.fish", scriptFor("fish"));
  home.write(".config/qv/config.yaml", kConfig);
  using Words = std::vector<std::string>;
  // Fish sorts the candidates, so the contexts are expected alphabetically, not in file order.
  const std::pair<std::string, Words> cases[] = {
      {"qv get ", {"notes", "task"}},
      {"qv --context x get ", {"notes", "task"}},
      {"qv get tasks --l", {"--limit"}},
      {"qv completion ", {"bash", "fish", "powershell", "zsh"}},
      {"qv --context ", {"home lab", "o'brien", "q\"t", "wide", "work"}},
      {"qv get task --context=wo", {"--context=work"}},
  };
  for (const auto& [line, expected] : cases) {
    EXPECT_EQ(completeFish(home, line), expected) << line;
  }
}

TEST(Completion, BashOffersAliasesWhenNoNameMatches) {
  Fixture f;
  // The aliases are set before the script is generated, so the generated script includes them.
  f.root->findChild("get")->findChild("notes")->aliases = {"sjob", "sjobs"};
  ASSERT_TRUE(f.run("completion bash"));
  TempHome home;
  home.write("qv.bash", f.out.str());
  // "sj" matches no command name, so the aliases are offered; after the alias, the flags of notes
  // (--task) are completed.
  EXPECT_EQ(complete(home, {"qv", "get", "sj"}), (std::vector<std::string>{"sjob", "sjobs"}));
  EXPECT_EQ(complete(home, {"qv", "get", "sjobs", "--t"}), (std::vector<std::string>{"--task"}));
}

TEST(Completion, BashContextsNeedNoConfigurationFile) {
  TempHome home;
  home.write("qv.bash", scriptFor("bash"));
  // No config file is written; the reply is empty, and runShell's checks require that this is not
  // an error.
  EXPECT_EQ(complete(home, {"qv", "--context", ""}), std::vector<std::string>{});
}

TEST(Completion, EveryShellScriptNamesEveryCommandAliasAndFlag) {
  // A substring check only: each script, including the powershell one that is never run, must
  // mention every listed command, the alias "tasks", the flags and the config file name.
  for (const std::string shell : {"bash", "zsh", "fish", "powershell"}) {
    std::string script = scriptFor(shell);
    for (const std::string word : {"completion", "graph", "notes", "tasks", "limit", "timeout", "context",
                                   "config.yaml"}) {
      EXPECT_NE(script.find(word), std::string::npos) << shell << " lacks " << word;
    }
  }
}

TEST(Completion, ShellCommandsHaveHelpAndRejectArguments) {
  Fixture f;
  // `completion` with no shell succeeds and prints help listing the four shell subcommands.
  ASSERT_TRUE(f.run("completion"));
  EXPECT_NE(f.out.str().find("Available Commands:\n"
                             "  bash        Generate the autocompletion script for bash\n"
                             "  fish        Generate the autocompletion script for fish\n"
                             "  powershell  Generate the autocompletion script for powershell\n"
                             "  zsh         Generate the autocompletion script for zsh\n"),
            std::string::npos)
      << f.out.str();
  Fixture g;
  ASSERT_TRUE(g.run("completion bash --help"));
  EXPECT_TRUE(g.out.str().starts_with("Generate the autocompletion script for the bash shell.\n")) << g.out.str();
  EXPECT_NE(g.out.str().find("source <(qv completion bash)"), std::string::npos);
  Fixture h;
  auto status = h.run("completion bash extra");
  ASSERT_FALSE(status);
  // A shell subcommand accepts no positional argument, and the error message names the full
  // command path.
  EXPECT_EQ(status.error().message, "unknown command \"extra\" for \"qv completion bash\"");
}

}  // namespace
