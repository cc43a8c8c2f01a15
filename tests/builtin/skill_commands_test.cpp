// Every qv command line a built-in skill shows must work when an agent types
// it: each runs through the real command tree, with every handler replaced
// by a recorder, so the parser checks words, flags, argument counts and
// required flags without anything being executed.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "builtin/skills.h"
#include "cli/command.h"
#include "cmd/root.h"
#include "markdown.h"

namespace skill_commands_test {

struct Outcome {
  bool ok = false;
  std::string ran;     // command path of the handler reached, if any
  std::string report;  // what the parser printed on failure
};

void replaceHandlers(cli::Command& command, std::string& ran) {
  if (command.runnable()) {
    command.run = [&ran](cli::Command& self, const cli::Args&) -> util::Status {
      ran = self.commandPath();
      return {};
    };
  }
  for (const auto& child : command.commands()) replaceHandlers(*child, ran);
}

// A fresh tree per line: flag values set by one line must not satisfy the
// required flags of the next.
Outcome parse(const std::vector<std::string>& words) {
  auto root = cmd::newRootCommand();
  cli::addDefaultCommands(*root);
  Outcome outcome;
  replaceHandlers(*root, outcome.ran);
  std::ostringstream out, err;
  auto status = root->execute(words, out, err);
  outcome.ok = status.has_value() && !outcome.ran.empty();
  outcome.report = status ? out.str() : err.str();
  return outcome;
}

std::string joined(const std::vector<std::string>& words) {
  std::string line = "qv";
  for (const auto& word : words) line += " " + word;
  return line;
}

TEST(SkillCommandLines, EveryLineShownReachesARunnableCommand) {
  std::size_t checked = 0;
  for (const auto& skill : builtin::Skills()) {
    auto lines = skilltext::qvCommandLines(skill.content);
    EXPECT_FALSE(lines.empty()) << skill.name;
    for (const auto& words : lines) {
      Outcome outcome = parse(words);
      EXPECT_TRUE(outcome.ok) << skill.name << ": " << joined(words) << "\n" << outcome.report;
      ++checked;
    }
  }
  EXPECT_GT(checked, 100u);
}

TEST(SkillCommandLines, TheCheckRefusesLinesAnAgentCouldNotRun) {
  const std::vector<std::vector<std::string>> refused = {
      {"get"},                                       // a group: prints its help, runs nothing
      {"get", "tasks", "--stauts", "todo"},          // unknown flag
      {"get", "notes"},                              // required --task missing
      {"graph"},                                     // exactly one argument
      {"link", "task", "3f2a9c1e"},                  // at least two
      {"query", "board", "a", "b", "c"},             // one or two
      {"describe", "comment", "9d41b2c0"},           // required --task missing
      {"describe", "sjobs", "4e8b1f07"},             // not an alias of describe scheduled-job
      {"nosuchcommand"},
      {"apply", "-f"},                               // flag without its value
  };
  for (const auto& words : refused) EXPECT_FALSE(parse(words).ok) << joined(words);

  Outcome accepted = parse({"get", "sjobs"});
  EXPECT_TRUE(accepted.ok) << accepted.report;
  EXPECT_EQ(accepted.ran, "qv get scheduled-jobs");
}

}  // namespace
