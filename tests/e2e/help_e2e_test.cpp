// Every command's help as `qv <command> --help` prints it, compared byte for
// byte with a transcript kept under tests/e2e/help/: use lines, aliases, the
// short texts of subcommands, long texts and every flag's line stay exactly
// as they are unless a transcript changes with them. Running with
// QV_UPDATE_HELP=1 rewrites the transcripts from the built program instead,
// for a change that means to alter help; the diff then shows what changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/root.h"
#include "support/run_qv.h"

#ifndef QV_HELP_TRANSCRIPTS
#error "QV_HELP_TRANSCRIPTS must name the folder of help transcripts"
#endif

namespace help_e2e_test {

namespace fs = std::filesystem;

// The words after "qv" of every command of the tree, the root's as none.
std::vector<std::vector<std::string>> commandWords() {
  auto root = cmd::newRootCommand();
  std::vector<std::vector<std::string>> out;
  std::function<void(cli::Command&, std::vector<std::string>)> walk = [&](cli::Command& c,
                                                                           std::vector<std::string> words) {
    out.push_back(words);
    for (const auto& child : c.commands()) {
      std::vector<std::string> next = words;
      next.emplace_back(child->name());
      walk(*child, next);
    }
  };
  walk(*root, {});
  return out;
}

// The transcript's file name: "qv.txt" for the root, else the words joined
// by "_" ("get_task.txt").
std::string transcriptName(const std::vector<std::string>& words) {
  if (words.empty()) return "qv.txt";
  std::string name;
  for (const auto& w : words) name += (name.empty() ? "" : "_") + w;
  return name + ".txt";
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  if (!text.empty() && text.back() != '\n') out.back() += "  <no newline at end>";
  return out;
}

// A line diff of two short texts: "-" for what the transcript has and the
// output lacks, "+" for the reverse, "  " for lines both share.
std::string lineDiff(const std::string& want, const std::string& got) {
  std::vector<std::string> a = lines(want), b = lines(got);
  std::vector<std::vector<int>> common(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;) {
    for (std::size_t j = b.size(); j-- > 0;) {
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
    }
  }
  std::string out;
  std::size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      out += "  " + a[i++] + "\n";
      ++j;
    } else if (i < a.size() && (j == b.size() || common[i + 1][j] >= common[i][j + 1])) {
      out += "- " + a[i++] + "\n";
    } else {
      out += "+ " + b[j++] + "\n";
    }
  }
  return out;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool updating() {
  const char* update = std::getenv("QV_UPDATE_HELP");
  return update != nullptr && std::string(update) == "1";
}

class HelpTranscript : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(HelpTranscript, IsWhatHelpPrintsByteForByte) {
  const std::vector<std::string>& words = GetParam();
  std::vector<std::string> argv = words;
  argv.emplace_back("--help");
  testing_support::RunResult r = testing_support::runQv(argv);
  ASSERT_EQ(r.exitCode, 0) << ::testing::PrintToString(r);
  EXPECT_EQ(r.err, "");

  const fs::path file = fs::path(QV_HELP_TRANSCRIPTS) / transcriptName(words);
  if (updating()) {
    std::ofstream(file, std::ios::binary) << r.out;
    return;
  }
  ASSERT_TRUE(fs::exists(file)) << file << " is missing; QV_UPDATE_HELP=1 writes it from the built program";
  const std::string want = readFile(file);
  EXPECT_TRUE(r.out == want) << "qv help differs from " << file << " (- transcript, + output):\n"
                             << lineDiff(want, r.out);
}

std::string testName(const ::testing::TestParamInfo<std::vector<std::string>>& info) {
  std::string name = transcriptName(info.param);
  name.resize(name.size() - 4);
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, HelpTranscript, ::testing::ValuesIn(commandWords()), testName);

TEST(HelpTranscripts, EachBelongsToACommandOfTheTree) {
  std::set<std::string> expected;
  for (const auto& words : commandWords()) expected.insert(transcriptName(words));
  std::set<std::string> present;
  for (const auto& entry : fs::directory_iterator(QV_HELP_TRANSCRIPTS)) {
    present.insert(entry.path().filename().string());
  }
  if (updating()) {
    for (const auto& name : present) {
      if (!expected.contains(name)) fs::remove(fs::path(QV_HELP_TRANSCRIPTS) / name);
    }
    return;
  }
  EXPECT_EQ(present, expected);
}

// `help` with a topic that names no command, at the root or under a group,
// says so on standard error with the usage of the command its words reached,
// and fails, so a script sees the mistake; one that names a command prints
// its help and succeeds.
TEST(HelpTopic, AnUnknownTopicFailsOnStandardErrorAndAKnownOneSucceeds) {
  const struct {
    std::vector<std::string> words;
    std::string said;
    std::string usage;  // how the usage that follows begins
    std::string more;   // how it ends
  } unknownTopics[] = {
      {{"help", "nosuch"}, "Unknown help topic [`nosuch`]\n", "Usage:\n  qv [command]\n",
       "Use \"qv [command] --help\" for more information about a command.\n"},
      {{"help", "get", "nosuch"}, "Unknown help topic [`get` `nosuch`]\n", "Usage:\n  qv get [command]\n",
       "Use \"qv get [command] --help\" for more information about a command.\n"},
  };
  for (const auto& c : unknownTopics) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    testing_support::RunResult unknown = testing_support::runQv(c.words);
    EXPECT_EQ(unknown.exitCode, 1) << ::testing::PrintToString(unknown);
    EXPECT_EQ(unknown.out, "");
    EXPECT_TRUE(unknown.err.starts_with(c.said + c.usage)) << unknown.err;
    EXPECT_TRUE(unknown.err.ends_with(c.more)) << unknown.err;
  }

  testing_support::RunResult known = testing_support::runQv({"help", "whoami"});
  EXPECT_EQ(known.exitCode, 0) << ::testing::PrintToString(known);
  EXPECT_EQ(known.out, readFile(fs::path(QV_HELP_TRANSCRIPTS) / transcriptName({"whoami"})));
  EXPECT_EQ(known.err, "");
}

}  // namespace
