// README.md against the built program: every qv command line it shows, in
// its code blocks and in its inline code, must name commands and flags that
// exist, so the README cannot drift from what the program does.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_qv.h"

#ifndef QV_README
#error "QV_README must name the repository's README.md"
#endif

namespace readme_e2e_test {

using testing_support::RunResult;

// In one read: the program is hundreds of megabytes with the sanitizers.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// A word of a shell line, or one of the operators that end a command.
struct Token {
  std::string text;
  bool op = false;
};

// Splits a shell line the way sh would for the purpose here: quotes and
// backslashes group words, "#" at the start of a word opens a comment, and
// | & ; < > ( ) and "$(" are operators.
std::vector<Token> tokenize(std::string_view line) {
  std::vector<Token> tokens;
  std::string word;
  bool inWord = false;
  auto flush = [&] {
    if (inWord) tokens.push_back({word, false});
    word.clear();
    inWord = false;
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\'' || c == '"') {
      const std::size_t end = line.find(c, i + 1);
      word.append(line.substr(i + 1, end - i - 1));
      inWord = true;
      if (end == std::string_view::npos) break;
      i = end;
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
      inWord = true;
    } else if (c == ' ' || c == '\t') {
      flush();
    } else if (c == '#' && !inWord) {
      break;
    } else if (c == '$' && i + 1 < line.size() && line[i + 1] == '(') {
      flush();
      tokens.push_back({"$(", true});
      ++i;
    } else if (std::string_view("|&;<>()").find(c) != std::string_view::npos) {
      flush();
      tokens.push_back({std::string(1, c), true});
    } else {
      word += c;
      inWord = true;
    }
  }
  flush();
  return tokens;
}

bool isAssignment(const std::string& word) {
  static const std::regex assignment("[A-Za-z_][A-Za-z0-9_]*=.*");
  return std::regex_match(word, assignment);
}

// The arguments of every qv invocation on the line: "qv" where a command
// starts (after an operator other than a redirection, after variable
// assignments or `nohup`), up to the next operator.
std::vector<std::vector<std::string>> invocations(std::string_view line) {
  std::vector<std::vector<std::string>> found;
  const std::vector<Token> tokens = tokenize(line);
  bool commandStart = true;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (t.op) {
      commandStart = t.text != "<" && t.text != ">";
      continue;
    }
    if (commandStart && (isAssignment(t.text) || t.text == "nohup")) continue;
    if (commandStart && t.text == "qv") {
      std::vector<std::string> args;
      for (++i; i < tokens.size() && !tokens[i].op; ++i) args.push_back(tokens[i].text);
      --i;
      found.push_back(std::move(args));
    }
    commandStart = false;
  }
  return found;
}

struct Documented {
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> blockLanguages;
};

// The qv command lines of the README: each line of a code block, and each
// inline code span that starts with "qv " and holds no <placeholder>.
Documented documented(const std::string& readme) {
  Documented d;
  std::istringstream lines(readme);
  std::string line;
  bool inBlock = false;
  std::string language;
  while (std::getline(lines, line)) {
    if (line.starts_with("```")) {
      inBlock = !inBlock;
      if (inBlock) {
        language = line.substr(3);
        d.blockLanguages.push_back(language);
      }
      continue;
    }
    if (inBlock) {
      if (language == "markdown") continue;
      for (auto& args : invocations(line)) d.commands.push_back(std::move(args));
      continue;
    }
    for (std::size_t open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
      const std::size_t close = line.find('`', open + 1);
      if (close == std::string::npos) break;
      const std::string span = line.substr(open + 1, close - open - 1);
      if (span.starts_with("qv ") && span.find('<') == std::string::npos) {
        for (auto& args : invocations(span)) d.commands.push_back(std::move(args));
      }
      open = close;
    }
  }
  return d;
}

std::string joined(const std::vector<std::string>& args) {
  std::string text = "qv";
  for (const auto& a : args) text += " " + a;
  return text;
}

// What a help text says of its command: the command's path (the lowercase
// words after "qv" on the first usage line) and whether it runs anything (a
// group's only usage line is "qv <path> [command]").
struct HelpFor {
  bool found = false;
  std::vector<std::string> path;
  bool runnable = false;
};

HelpFor helpFor(const std::string& help) {
  HelpFor h;
  const std::size_t usage = help.find("Usage:\n  qv");
  if (usage == std::string::npos) return h;
  h.found = true;
  const std::size_t start = usage + std::string_view("Usage:\n  qv").size();
  const std::string line = help.substr(start, help.find('\n', start) - start);
  static const std::regex word("[a-z][a-z0-9-]*");
  std::istringstream words(line);
  for (std::string w; words >> w && std::regex_match(w, word);) h.path.push_back(w);
  h.runnable = !line.ends_with("[command]");
  return h;
}

class Readme : public ::testing::Test {
 protected:
  const std::string readme = readFile(QV_README);
  const Documented doc = documented(readme);

  // The README's paragraph that starts with `opening`, its lines joined by
  // single spaces as a reader takes them; empty when there is none.
  std::string paragraph(const std::string& opening) const {
    std::size_t start = readme.find("\n" + opening);
    if (start == std::string::npos) return "";
    ++start;
    const std::size_t end = readme.find("\n\n", start);
    std::string text = readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::ranges::replace(text, '\n', ' ');
    return text;
  }
};

// The README's command lines are only checked when they sit in blocks this
// test reads: shell and PowerShell lines, and a markdown document.
TEST_F(Readme, CodeBlocksAreShellPowershellOrMarkdown) {
  ASSERT_FALSE(readme.empty()) << QV_README;
  ASSERT_FALSE(doc.blockLanguages.empty());
  for (const std::string& language : doc.blockLanguages) {
    EXPECT_TRUE(language == "sh" || language == "powershell" || language == "markdown") << "```" << language;
  }
}

TEST_F(Readme, ShowsManyCommandLines) {
  EXPECT_GE(doc.commands.size(), 40u) << "too few qv command lines found in " << QV_README;
}

// Each documented command line, with --help added, parses: the commands
// exist, every flag is one they take, and every flag value has its type.
// One test per line, so they run side by side.
class ReadmeCommand : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(ReadmeCommand, NamesACommandAndFlagsThatExist) {
  const std::vector<std::string>& args = GetParam();
  SCOPED_TRACE(joined(args));
  std::vector<std::string> withHelp = args;
  withHelp.push_back("--help");
  const RunResult r = testing_support::runQv(withHelp);
  EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
  EXPECT_EQ(r.err, "");
  const HelpFor help = helpFor(r.out);
  ASSERT_TRUE(help.found) << r.out;
  // A group takes no arguments: a word after it that is none of its
  // commands (a command renamed or gone) leaves the parser at the group.
  if (!help.runnable) {
    const auto words = std::ranges::count_if(args, [](const std::string& a) { return !a.starts_with("-"); });
    EXPECT_EQ(static_cast<std::size_t>(words), help.path.size()) << "not a command: " << joined(args);
  }
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeCommand, ::testing::ValuesIn(documented(readFile(QV_README)).commands));

// The sections the README must keep: a newcomer needs each of these.
TEST_F(Readme, DocumentsEveryPartOfTheProgram) {
  std::set<std::string> shown;
  for (const auto& args : doc.commands) {
    std::string path;
    for (const std::string& a : args) {
      if (a.starts_with("-")) break;
      path += (path.empty() ? "" : " ") + a;
      shown.insert(path);
    }
  }
  for (const char* path :
       {"login", "config set-context", "config use-context", "config get-contexts", "whoami", "get task",
        "describe task", "apply", "delete task", "query", "grep task", "explain task", "tui", "run-as-daemon start",
        "run-as-daemon stop", "run-as-daemon status", "run-as-daemon run", "local-sync", "sync resource",
        "upload resource", "migrate", "market list", "market search", "market show", "market install",
        "completion bash", "completion zsh", "completion fish", "completion powershell"}) {
    EXPECT_TRUE(shown.contains(path)) << "README shows no `qv " << path << "`";
  }
}

// The environment variables the README names are the ones the program reads,
// all of them: the names are taken from the built program itself.
TEST_F(Readme, NamesExactlyTheEnvironmentVariablesTheProgramReads) {
  auto namesIn = [](const std::string& text) {
    std::set<std::string> names;
    for (std::size_t at = text.find("QV_"); at != std::string::npos; at = text.find("QV_", at + 1)) {
      std::size_t end = at + 3;
      while (end < text.size() && ((text[end] >= 'A' && text[end] <= 'Z') || text[end] == '_')) ++end;
      while (end > at + 3 && text[end - 1] == '_') --end;
      if (end > at + 3) names.insert(text.substr(at, end - at));
    }
    return names;
  };
  std::set<std::string> program = namesIn(readFile(QV_BINARY));
  ASSERT_TRUE(program.contains("QV_API_KEY"));
  // `daemon start` hands its child the end of a pipe under this name and the
  // child drops it at once: a hand-off inside the program, not a setting.
  program.erase("QV_DAEMON_START_FD");
  EXPECT_EQ(namesIn(readme), program);
}

// What the README says whoami reports, set against whoami itself: for each
// source of a URL or credential, whoami prints the label the README quotes,
// and the README names the source beside it.
TEST_F(Readme, SaysWhatWhoamiReportsForEachSource) {
  const std::string url = "https://env.example/api/v1";
  testing_support::TempHome home;
  home.write("session-token", "sess_from_the_file");
  struct Claim {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string printed;  // in whoami's report
    std::string opening;  // of the README's paragraph that tells it
    std::vector<std::string> words;
  };
  const std::string whoami = "`qv whoami` shows";
  const std::string contextFlag = "A context named with `--context`";
  const Claim claims[] = {
      {{"whoami"}, {{"QV_API_URL", url}}, "\u2190 env QV_API_URL=" + url, whoami,
       {"`QV_API_URL`", "\"\u2190 env QV_API_URL\""}},
      {{"whoami"}, {{"QV_AUTH_TOKEN", "sess_0123456789abcdef"}}, "Auth:      env QV_AUTH_TOKEN (", whoami,
       {"`QV_AUTH_TOKEN`", "\"env QV_AUTH_TOKEN\""}},
      {{"whoami"}, {{"QV_API_KEY", "key_0123"}}, "Auth:      config token\n", whoami,
       {"`QV_API_KEY`", "\"config token\""}},
      {{"whoami"}, {{"QV_TOKEN", "tok_0123"}}, "Auth:      config token\n", whoami,
       {"`QV_TOKEN`", "\"config token\""}},
      {{"whoami"}, {{"QV_TOKEN_FILE", (home.path() / "session-token").string()}}, "Auth:      (none)\n", whoami,
       {"`QV_TOKEN_FILE` is not read"}},
      {{"--context", "nowhere", "whoami"}, {{"QV_API_URL", url}, {"QV_TOKEN", "tok_0123"}},
       "Effective: " + url + " (auth: flag-context)", contextFlag,
       {"names no context falls back to the environment's server and credential", "`QV_API_URL`", "`QV_TOKEN`"}},
  };
  for (const auto& c : claims) {
    SCOPED_TRACE(joined(c.args) + " " + testing::PrintToString(c.env));
    testing_support::RunOptions options;
    options.home = &home;
    options.env = c.env;
    const RunResult r = testing_support::runQv(c.args, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    const std::string said = paragraph(c.opening);
    ASSERT_FALSE(said.empty()) << "README has no paragraph opening " << c.opening;
    for (const std::string& w : c.words) EXPECT_NE(said.find(w), std::string::npos) << w << " not in: " << said;
  }
}

TEST(ReadmeLines, FindEveryQvInvocationOnAShellLine) {
  struct Case {
    std::string line;
    std::vector<std::vector<std::string>> want;
  };
  const Case cases[] = {
      {"qv get task   # list", {{"get", "task"}}},
      {"qv query \"status = 'todo'\" --limit 5", {{"query", "status = 'todo'", "--limit", "5"}}},
      {"qv completion bash > ~/x/qv", {{"completion", "bash"}}},
      {"QV_CONTEXT=ci qv get task", {{"get", "task"}}},
      {"nohup qv local-sync --watch ~/s &", {{"local-sync", "--watch", "~/s"}}},
      {"source <(qv completion bash)", {{"completion", "bash"}}},
      {"a | qv apply -f - && qv get task", {{"apply", "-f", "-"}, {"get", "task"}}},
      {"install -m 0755 build/qv ~/.local/bin/qv", {}},
      {"echo qv", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(invocations(c.line), c.want) << c.line;
}

}  // namespace
