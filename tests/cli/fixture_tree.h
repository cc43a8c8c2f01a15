// A small command tree in the shape of qv's, whose handlers record what they
// received, and a runner that captures both output streams.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/context_completion.h"

namespace cli_test {

struct Record {
  std::vector<std::string> ran;  // command paths of handlers that ran
  cli::Args args;                // positional arguments of the last handler
  int hookRuns = 0;
  std::string hookContext;  // the root's --context when the hook ran
  std::string hookCommand;  // the command the hook was told about
};

// Fixture tree:
//   qv (groups crud, info; persistent --context; version 1.2.3)
//     get (crud, group command)
//       task [id] (aliases tasks, t; at most 1; -l/--limit int 20, --status,
//                  -w/--watch, --tags strings [a,b], --timeout 30s,
//                  -o/--output "table", --secret hidden)
//       notes (no arguments; --task required)
//     graph <task-id> (crud, exactly 1)
//     link <id> <linked-id>... (crud, at least 2)
//     login (info; its own hidden --context)
//     set (info, 1 to 2 args; -n/--name and --age required, --label stringArray,
//          --fail makes the handler fail)
struct Fixture {
  Fixture();

  // Runs one command line given as words.
  util::Status run(const cli::Args& words);
  // Runs one command line split at spaces.
  util::Status run(const std::string& line);

  std::unique_ptr<cli::Command> root;
  cli::Command* task = nullptr;
  cli::Command* login = nullptr;
  cli::Command* set = nullptr;
  std::shared_ptr<Record> record = std::make_shared<Record>();
  std::ostringstream out;
  std::ostringstream err;
};

namespace fixture_detail {

inline cli::Handler recorder(std::shared_ptr<Record> record) {
  return [record](cli::Command& command, const cli::Args& args) -> util::Status {
    record->ran.push_back(command.commandPath());
    record->args = args;
    return {};
  };
}

inline std::unique_ptr<cli::Command> command(std::string use, std::string shortText) {
  auto c = std::make_unique<cli::Command>();
  c->use = std::move(use);
  c->shortText = std::move(shortText);
  return c;
}

}  // namespace fixture_detail

inline Fixture::Fixture() {
  using namespace std::chrono_literals;
  root = fixture_detail::command("qv", "Fixture tool");
  root->longText = "Fixture tool for tests.\n  \n";
  root->version = "1.2.3";
  // The completion scripts offer the configured context names, as qv's do.
  root->persistentFlags().String("context", "", "", "Context to use").completeWith(cmd::contextNameLister());
  root->persistentPreRun = [record = record](cli::Command& invoked, const cli::Args&) {
    ++record->hookRuns;
    record->hookContext = invoked.root().getString("context");
    record->hookCommand = invoked.commandPath();
  };
  root->addGroup("crud", "Resource Commands:");
  root->addGroup("info", "Introspection:");

  auto get = fixture_detail::command("get", "Display resources");
  get->groupId = "crud";
  auto taskCmd = fixture_detail::command("task [id]", "Display one or many tasks");
  taskCmd->aliases = {"tasks", "t"};
  taskCmd->args = cli::MaximumNArgs(1);
  taskCmd->run = fixture_detail::recorder(record);
  taskCmd->flags().Int("limit", "l", 20, "Maximum number of tasks");
  taskCmd->flags().String("status", "", "", "Filter by status");
  taskCmd->flags().Bool("watch", "w", false, "Watch for changes");
  taskCmd->flags().StringList("tags", "", {"a", "b"}, "Tags to match");
  taskCmd->flags().Duration("timeout", "", 30s, "Request timeout");
  taskCmd->flags().String("output", "o", "table", "Output format");
  taskCmd->flags().String("secret", "", "", "Not for users").markHidden();
  task = &get->addCommand(std::move(taskCmd));
  auto notes = fixture_detail::command("notes", "List notes for a task");
  notes->args = cli::NoArgs();
  notes->run = fixture_detail::recorder(record);
  notes->flags().String("task", "", "", "Task ID").markRequired();
  get->addCommand(std::move(notes));
  root->addCommand(std::move(get));

  auto graph = fixture_detail::command("graph <task-id>", "Explore a task graph");
  graph->groupId = "crud";
  graph->args = cli::ExactArgs(1);
  graph->run = fixture_detail::recorder(record);
  root->addCommand(std::move(graph));

  auto link = fixture_detail::command("link <id> <linked-id>...", "Link tasks together");
  link->groupId = "crud";
  link->args = cli::MinimumNArgs(2);
  link->run = fixture_detail::recorder(record);
  root->addCommand(std::move(link));

  auto loginCmd = fixture_detail::command("login", "Log in");
  loginCmd->groupId = "info";
  loginCmd->run = fixture_detail::recorder(record);
  loginCmd->flags().String("context", "", "", "Context to log in to").markHidden();
  login = &root->addCommand(std::move(loginCmd));

  auto setCmd = fixture_detail::command("set <key> [value]", "Set values");
  setCmd->groupId = "info";
  setCmd->args = cli::RangeArgs(1, 2);
  setCmd->flags().String("name", "n", "", "Name to set `who`").markRequired();
  setCmd->flags().Int("age", "", 0, "Age in years").markRequired();
  setCmd->flags().StringArray("label", "", {}, "Label (repeatable)");
  setCmd->flags().Bool("fail", "", false, "Make the handler fail");
  setCmd->run = [record = record](cli::Command& command, const cli::Args& args) -> util::Status {
    record->ran.push_back(command.commandPath());
    record->args = args;
    if (command.getBool("fail")) return util::fail("set failed on purpose");
    return {};
  };
  set = &root->addCommand(std::move(setCmd));
}

inline util::Status Fixture::run(const cli::Args& words) {
  return root->execute(words, out, err);
}

inline util::Status Fixture::run(const std::string& line) {
  cli::Args words;
  std::string word;
  for (char c : line) {
    if (c == ' ') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(word);
  return run(words);
}

}  // namespace cli_test
