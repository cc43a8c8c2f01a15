// The command tree as users meet it: which command a command line reaches,
// with which arguments, and what the parser refuses before any handler runs;
// and the tree's structure, checked on the definitions. Handlers are swapped
// for a recorder so the tests see the dispatch itself, not the behaviour of
// the commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/output_format.h"
#include "cmd/root.h"
#include "config/config.h"
#include "util/short_forms.h"

namespace tree_test {

using cli::ArgRule;

// One recorded handler call: the full command path reached, the positional words left once flags
// were taken out, and what the handler read through the selection and output helpers while it ran.
// This lets tests check the state seen during the run, not only after it.
struct Invocation {
  std::string path;
  cli::Args args;
  std::string context;  // the run's --context as the handler saw it
  std::string output;           // -o as the handler saw it
  bool apply = false;           // whether that selects document output
};

// Walks the tree depth-first in preorder, visiting a command before its children in the order
// commands() gives them. Every command is reached, including the parser's own help and completion
// commands.
void forEachCommand(cli::Command& command, const std::function<void(cli::Command&)>& visit) {
  visit(command);
  for (const auto& child : command.commands()) forEachCommand(*child, visit);
}

// Matches on the full command path, such as "qv link task". The walk does not stop at a hit, so a
// later command with the same path would replace an earlier one. Returns nullptr when nothing
// matches; some callers dereference the result without checking.
cli::Command* find(cli::Command& root, const std::string& path) {
  cli::Command* found = nullptr;
  forEachCommand(root, [&](cli::Command& c) {
    if (c.commandPath() == path) found = &c;
  });
  return found;
}

// What one command line produced: execute's status, the text written to each stream, and every
// recorded handler call in order. An empty ran means parsing stopped before any handler, either
// with a refusal or with help.
struct Outcome {
  util::Status status;
  std::string out;
  std::string err;
  std::vector<Invocation> ran;
};

// Keeps the last built tree in root_ so tests can read flag values and the selection after run.
// Each run replaces root_, so a pointer from find must be taken after the run it inspects; an
// older pointer refers to a destroyed tree.
class Tree : public ::testing::Test {
 protected:
  // Builds a fresh tree, replaces every handler by a recorder and runs one
  // command line through it.
  Outcome run(const cli::Args& argv) {
    // Each call builds a new tree, so flag values and the context override left by an earlier run
    // cannot leak into this one.
    root_ = cmd::newRootCommand();
    Outcome result;
    forEachCommand(*root_, [&](cli::Command& c) {
      // Commands without a handler are left as they were built, so groups keep their real
      // help-printing behaviour for the help and refusal tests.
      if (!c.runnable()) return;
      // The recorder captures result by reference. This is valid because execute calls it before
      // run returns. It reads the selection and output format at call time, then returns a default
      // status, which counts as success.
      c.run = [&result](cli::Command& self, const cli::Args& args) -> util::Status {
        result.ran.push_back({self.commandPath(), args, cmd::selectionOf(self).context, cmd::outputFormat(self),
                              cmd::isApplyOutput(self)});
        return {};
      };
    });
    // Both streams are captured so tests can assert that nothing leaked onto the one that should
    // stay empty.
    std::ostringstream out, err;
    result.status = root_->execute(argv, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  std::unique_ptr<cli::Command> root_;
};

// --- Dispatch -------------------------------------------------------------

struct DispatchCase {
  // The command line without the program name.
  cli::Args argv;
  // The full path of the command that must run, always its canonical name even when argv used an
  // alias.
  std::string path;
  // The positional words the handler must get; flag names and their values are not among them.
  cli::Args args;
};

// Each row runs on a fresh tree and checks that names, short forms and plural forms reach the same
// canonical command. For example, {"bind","t","abc","--board","Main"} reaches "qv bind task" with
// args {"abc"}, because --board and its value are consumed by the parser.
TEST_F(Tree, EveryNameAndAliasReachesItsCommandWithTheRemainingWords) {
  const std::vector<DispatchCase> cases = {
      {{"annotate", "task", "abc", "k=v"}, "qv annotate task", {"abc", "k=v"}},
      {{"annotate", "tasks", "abc", "k-"}, "qv annotate task", {"abc", "k-"}},
      {{"annotate", "t", "abc", "k=v", "x="}, "qv annotate task", {"abc", "k=v", "x="}},
      {{"bind", "t", "abc", "--board", "Main"}, "qv bind task", {"abc"}},
      {{"unbind", "tasks", "abc", "--project", "p"}, "qv unbind task", {"abc"}},
      {{"link", "t", "a", "b", "c"}, "qv link task", {"a", "b", "c"}},
      {{"unlink", "task", "a"}, "qv unlink task", {"a"}},
      {{"attach", "resource", "r1", "-t", "todolist", "-e", "abc"}, "qv attach resource", {"r1"}},
      {{"grep", "t", "fix", "login"}, "qv grep task", {"fix", "login"}},
      {{"query"}, "qv query", {}},
      {{"query", "status = 'todo'"}, "qv query", {"status = 'todo'"}},
      {{"query", "help"}, "qv query help", {}},
      {{"query", "board", "Main", "status = 'x'"}, "qv query board", {"Main", "status = 'x'"}},
      {{"graph", "abc", "-d", "3"}, "qv graph", {"abc"}},
      {{"update-workspace-status", "s1", "running"}, "qv update-workspace-status", {"s1", "running"}},
      {{"daemon", "status"}, "qv run-as-daemon status", {}},
      {{"run-as-daemon", "start", "ignored"}, "qv run-as-daemon start", {"ignored"}},
      {{"daemon", "stop"}, "qv run-as-daemon stop", {}},
      {{"daemon", "run"}, "qv run-as-daemon run", {}},
      {{"config", "get-context"}, "qv config get-contexts", {}},
      {{"config", "get-contexts"}, "qv config get-contexts", {}},
      {{"config", "unset-context", "old"}, "qv config delete-context", {"old"}},
      {{"config", "delete-context", "old"}, "qv config delete-context", {"old"}},
      {{"config", "use-context", "work"}, "qv config use-context", {"work"}},
      {{"config", "set-context", "ci", "--api-key", "k"}, "qv config set-context", {"ci"}},
      {{"config", "rename-context", "a", "b"}, "qv config rename-context", {"a", "b"}},
      {{"config", "current-context"}, "qv config current-context", {}},
      {{"config", "view"}, "qv config view", {}},
      {{"login", "-u", "alice", "-p", "pw"}, "qv login", {}},
      {{"whoami", "extra"}, "qv whoami", {"extra"}},
      {{"tui"}, "qv tui", {}},
      {{"local-sync", "./notes", "--watch", "--interval", "10s"}, "qv local-sync", {"./notes"}},
      {{"sync", "resource", "./photos", "--include", "*.jpg"}, "qv sync resource", {"./photos"}},
      {{"upload", "resource", "./a.png", "-f", "/x"}, "qv upload resource", {"./a.png"}},
      {{"migrate", "--from", "a", "--to", "b", "extra"}, "qv migrate", {"extra"}},
      // Kinds take their short names from the terminal UI's table.
      {{"get", "t"}, "qv get task", {}},
      {{"get", "tasks"}, "qv get task", {}},
      {{"get", "task", "abc"}, "qv get task", {"abc"}},
      {{"describe", "b", "x"}, "qv describe budget", {"x"}},
      {{"get", "sjobs"}, "qv get scheduled-jobs", {}},
      {{"get", "res"}, "qv get resource", {}},
      {{"get", "p"}, "qv get project", {}},
      {{"get", "boards"}, "qv get board", {}},
      {{"describe", "wctx", "x"}, "qv describe workspace-context", {"x"}},
      {{"describe", "sjob", "x"}, "qv describe scheduled-job", {"x"}},
      {{"delete", "t", "x"}, "qv delete task", {"x"}},
      {{"delete", "scheduled-jobs", "x"}, "qv delete scheduled-job", {"x"}},
      {{"delete", "comment", "--context", "work", "abc", "def"}, "qv delete comment", {"abc", "def"}},
  };
  // An ASSERT failure inside this loop ends the whole test, so rows after the first failing one
  // are not checked in that run.
  for (const auto& c : cases) {
    // Prints the failing row's argv with any failure, since every row shares the same assertions.
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    Outcome r = run(c.argv);
    ASSERT_TRUE(r.status) << r.status.error().message;
    ASSERT_EQ(r.ran.size(), 1u);
    EXPECT_EQ(r.ran[0].path, c.path);
    EXPECT_EQ(r.ran[0].args, c.args);
    // A dispatch that succeeds must write nothing to the error stream.
    EXPECT_EQ(r.err, "");
  }
}

// Flag values are read back from the command objects of the tree the run just used. This shows
// each flag was stored on the command that defines it, not on a parent.
TEST_F(Tree, FlagsReachTheCommandThatDefinesThem) {
  Outcome r = run({"link", "t", "a", "b", "--subtask"});
  ASSERT_TRUE(r.status);
  // Found after the run, because run replaced root_.
  cli::Command* link = find(*root_, "qv link task");
  EXPECT_TRUE(link->getBool("subtask"));
  EXPECT_FALSE(link->getBool("parent"));

  r = run({"grep", "task", "x", "--status", "todo,done", "--status", "archived", "--limit", "5"});
  ASSERT_TRUE(r.status);
  cli::Command* grep = find(*root_, "qv grep task");
  EXPECT_EQ(grep->getStringList("status"), (std::vector<std::string>{"todo", "done", "archived"}));
  EXPECT_EQ(grep->getInt("limit"), 5);
  // order was not given on the line, so this checks its default value.
  EXPECT_EQ(grep->getString("order"), "desc");

  r = run({"sync", "resource", "d", "--include", "a,b", "--include", "c"});
  ASSERT_TRUE(r.status);
  // Unlike status, include keeps commas inside a value: "a,b" stays one entry next to "c".
  EXPECT_EQ(find(*root_, "qv sync resource")->getStringList("include"),
            (std::vector<std::string>{"a,b", "c"}));

  r = run({"local-sync", "d", "--interval", "1h30m"});
  ASSERT_TRUE(r.status);
  // The duration text "1h30m" is parsed to 90 minutes.
  EXPECT_EQ(find(*root_, "qv local-sync")->getDuration("interval"), std::chrono::minutes(90));
}

// --- The context override ---------------------------------------------------

struct ContextCase {
  // The command line, with --context placed in different positions or forms.
  cli::Args argv;
  // The override both the handler and the tree must hold afterwards; empty means no override.
  std::string expected;
};

// --context is a persistent flag on the root, so it is accepted before the command, after it,
// between group and subcommand, and in = form. An empty value yields an empty override, the same
// as leaving it out.
TEST_F(Tree, ContextFlagAnywhereOnTheLineSetsTheOverrideBeforeTheHandlerRuns) {
  const std::vector<ContextCase> cases = {
      {{"--context", "work", "whoami"}, "work"},
      {{"whoami", "--context", "work"}, "work"},
      {{"--context=work", "config", "view"}, "work"},
      {{"config", "--context", "work", "view"}, "work"},
      {{"daemon", "status", "--context=prod"}, "prod"},
      {{"whoami"}, ""},
      {{"--context", "", "whoami"}, ""},
      {{"whoami", "--context="}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    Outcome r = run(c.argv);
    ASSERT_TRUE(r.status) << r.status.error().message;
    ASSERT_EQ(r.ran.size(), 1u);
    EXPECT_EQ(r.ran[0].context, c.expected);
    // The override stays stored on the tree after the handler returns.
    EXPECT_EQ(cmd::selectionOf(*root_).context, c.expected);
  }
}

// login defines its own hidden --context, which takes the word instead of the root's persistent
// flag. The value lands in login's flag, the selection stays without an explicit context, and the
// handler sees an empty override.
TEST_F(Tree, LoginsOwnContextFlagNamesTheContextWithoutSettingTheOverride) {
  Outcome r = run({"login", "--context", "work"});
  ASSERT_TRUE(r.status) << r.status.error().message;
  ASSERT_EQ(r.ran.size(), 1u);
  EXPECT_EQ(r.ran[0].context, "");
  EXPECT_FALSE(cmd::selectionOf(*root_).explicitContext());
  EXPECT_EQ(find(*root_, "qv login")->getString("context"), "work");
}

TEST_F(Tree, OverrideIsStoredOnlyOnceTheArgumentRuleHasPassed) {
  // The hook runs after the argument rule and before the required flags.
  Outcome r = run({"graph", "--context", "work"});
  // graph needs exactly one argument, so the argument rule fails before the hook, and no override
  // is stored.
  ASSERT_FALSE(r.status);
  EXPECT_EQ(cmd::selectionOf(*root_).context, "");

  // This line passes the argument rule but lacks the required --project. The override "work" is
  // already stored when the required-flag check refuses it, which shows the hook runs between the
  // two checks.
  r = run({"unbind", "task", "abc", "--context", "work"});
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message, "required flag(s) \"project\" not set");
  EXPECT_EQ(cmd::selectionOf(*root_).context, "work");
}

// --- Refusals before the handler ----------------------------------------------

struct FailureCase {
  // The command line to refuse.
  cli::Args argv;
  // The start of the parser's message; only this prefix is compared.
  std::string message;
};

// Each row must be refused by the parser before any handler runs, with nothing on the output
// stream and "Error: " plus the message at the start of the error stream. "get notes x" is
// reported as an unknown command, not as an argument count, because "qv get notes" accepts no
// arguments. Extra words there are read as a subcommand name.
TEST_F(Tree, WrongArgumentCountsAndMissingRequiredFlagsAreRefusedWithTheParsersMessage) {
  const std::vector<FailureCase> cases = {
      {{"graph"}, "accepts 1 arg(s), received 0"},
      {{"graph", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"query", "board", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
      {{"query", "board"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"query", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"link", "task", "a"}, "requires at least 2 arg(s), only received 1"},
      {{"annotate", "t", "a"}, "requires at least 2 arg(s), only received 1"},
      {{"unlink", "task"}, "requires at least 1 arg(s), only received 0"},
      {{"grep", "task"}, "requires at least 1 arg(s), only received 0"},
      {{"bind", "task"}, "accepts 1 arg(s), received 0"},
      {{"update-workspace-status", "s1"}, "accepts 2 arg(s), received 1"},
      {{"config", "rename-context", "a"}, "accepts 2 arg(s), received 1"},
      {{"config", "use-context"}, "accepts 1 arg(s), received 0"},
      {{"config", "set-context", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"config", "unset-context"}, "accepts 1 arg(s), received 0"},
      {{"local-sync"}, "accepts 1 arg(s), received 0"},
      {{"sync", "resource"}, "accepts 1 arg(s), received 0"},
      {{"upload", "resource", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"attach", "resource"}, "accepts 1 arg(s), received 0"},
      {{"unbind", "task", "abc"}, "required flag(s) \"project\" not set"},
      {{"attach", "resource", "r1"}, "required flag(s) \"entity-id\", \"entity-type\" not set"},
      {{"attach", "resource", "r1", "-t", "todolist"}, "required flag(s) \"entity-id\" not set"},
      {{"migrate"}, "required flag(s) \"from\", \"to\" not set"},
      {{"migrate", "--to", "b"}, "required flag(s) \"from\" not set"},
      {{"nosuchcommand"}, "unknown command \"nosuchcommand\" for \"qv\""},
      {{"get", "notes", "x"}, "unknown command \"x\" for \"qv get notes\""},
      {{"get", "notes"}, "required flag(s) \"task\" not set"},
      {{"describe", "comment", "x"}, "required flag(s) \"task\" not set"},
      {{"api-resources", "x"}, "unknown command \"x\" for \"qv api-resources\""},
      {{"get", "task", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"get", "entity"}, "accepts 1 arg(s), received 0"},
      {{"describe", "task"}, "accepts 1 arg(s), received 0"},
      {{"delete", "comment", "a"}, "accepts 2 arg(s), received 1"},
      {{"market", "show", "skill"}, "accepts 2 arg(s), received 1"},
      {{"explain", "task", "board"}, "accepts at most 1 arg(s), received 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    Outcome r = run(c.argv);
    ASSERT_FALSE(r.status);
    // Compares only the first c.message.size() characters, so text the parser appends after the
    // message does not matter. A shorter actual message fails, because substr then returns all of
    // it.
    EXPECT_EQ(r.status.error().message.substr(0, c.message.size()), c.message);
    EXPECT_TRUE(r.ran.empty());
    EXPECT_EQ(r.out, "");
    // rfind with position 0 returns 0 only when err starts with the given text, which makes this a
    // starts-with check.
    EXPECT_EQ(r.err.rfind("Error: " + c.message, 0), 0u) << r.err;
  }
}

// Builds its own tree instead of using the fixture, so only graph's handler is replaced and no
// recorder is installed. A failing handler's message is printed to the error stream as "Error: "
// plus the message, followed by the command's usage. The status carries the bare message.
TEST_F(Tree, AStubHandlerFailsWithItsMessageAndTheCommandsUsage) {
  // The real stub, on a command whose own handler exists by now: the stub's
  // error is reported like any other.
  auto root = cmd::newRootCommand();
  // Returns util::fail, the same failure a stub handler produces.
  find(*root, "qv graph")->run = [](cli::Command&, const cli::Args&) -> util::Status {
    return util::fail("not implemented yet");
  };
  std::ostringstream out, err;
  auto status = root->execute({"graph", "abc"}, out, err);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "not implemented yet");
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str().rfind("Error: not implemented yet\nUsage:\n  qv graph <task-id> [flags]\n", 0), 0u)
      << err.str();
}

// --- Help -------------------------------------------------------------------------

struct HelpCase {
  // The command line that must print help.
  cli::Args argv;
  std::string opening;  // the first line of the help text
  std::string usage;    // a line of its "Usage:" block
};

// Groups without a handler print their help to the output stream with a successful status, even
// when unknown words follow, as in "annotate nosuchkind x". Help on "daemon" shows the canonical
// run-as-daemon in its usage. --help or -h on a runnable command prints that command's help
// instead of running its handler.
TEST_F(Tree, GroupCommandsPrintTheirHelpWhateverWordsFollow) {
  const std::vector<HelpCase> cases = {
      {{"annotate"}, "Update annotations on a resource.", "  qv annotate [command]"},
      {{"annotate", "nosuchkind", "x"}, "Update annotations on a resource.", "  qv annotate [command]"},
      {{"attach"}, "Attach resources to entities.", "  qv attach [command]"},
      {{"bind"}, "Bind a resource to a board or project.", "  qv bind [command]"},
      {{"unbind", "project"}, "Unbind a resource from a project.", "  qv unbind [command]"},
      {{"link"}, "Link resources together.", "  qv link [command]"},
      {{"unlink"}, "Remove links between resources.", "  qv unlink [command]"},
      {{"grep", "note", "x"}, "Full-text search across resources.", "  qv grep [command]"},
      {{"config"}, "Manage qv configuration.", "  qv config [command]"},
      {{"daemon"}, "Manage the workspace daemon that connects to the Quorvane API via",
       "  qv run-as-daemon [command]"},
      {{"run-as-daemon", "restart"}, "Manage the workspace daemon that connects to the Quorvane API via",
       "  qv run-as-daemon [command]"},
      {{"sync"}, "Sync local files and folders to Quorvane resource storage.", "  qv sync [command]"},
      {{"upload"}, "Upload resources to Quorvane.", "  qv upload [command]"},
      {{"graph", "--help"}, "Traverse task connections (peer links, parent, subtasks) starting from",
       "  qv graph <task-id> [flags]"},
      {{"query", "board", "-h"}, "Query tasks within a kanban board.",
       "  qv query board <board-id|name> [query] [flags]"},
      {{"tui", "--help"}, "Launch the interactive Terminal User Interface (TUI).", "  qv tui [flags]"},
      {{"daemon", "start", "-h"}, "Start the daemon in the background", "  qv run-as-daemon start [flags]"},
      // `sjobs` is an alias of `get scheduled-jobs` only.
      {{"describe", "sjobs", "x"}, "Show detailed information about a single resource.", "  qv describe [command]"},
      {{"get"}, "Display one or many resources.", "  qv get [command]"},
      {{"get", "nosuchkind"}, "Display one or many resources.", "  qv get [command]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    Outcome r = run(c.argv);
    ASSERT_TRUE(r.status) << r.status.error().message;
    EXPECT_TRUE(r.ran.empty());
    EXPECT_EQ(r.err, "");
    // The opening line is the text up to the first newline. If there is no newline, find returns
    // npos and substr takes the whole output.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.opening);
    EXPECT_NE(r.out.find("\nUsage:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.usage + "\n"), std::string::npos) << r.out;
  }
}

// The root has no handler, so an empty command line prints the root help. The group titles must
// appear in the given order, with "Additional Commands:" last; that section holds the commands
// that have no group.
TEST_F(Tree, RootHelpListsTheSixGroupsInOrderThenTheParsersOwnCommands) {
  Outcome r = run({});
  ASSERT_TRUE(r.status);
  EXPECT_TRUE(r.ran.empty());
  EXPECT_EQ(r.out.rfind("Quorvane CLI is a terminal-based client for Quorvane.\n", 0), 0u);
  const std::vector<std::string> titles = {
      "Resource Commands:",          "Workspace & Daemon:",   "Search & Explore:",
      "File Resources Management:", "Configuration & Auth:", "Introspection:",
      "Additional Commands:"};
  // Each title is searched from just after the previous match. A title found only earlier in the
  // text fails, so the order is enforced.
  size_t at = 0;
  for (const auto& title : titles) {
    size_t found = r.out.find("\n" + title + "\n", at);
    ASSERT_NE(found, std::string::npos) << title << " missing or out of order in\n" << r.out;
    // found points at the newline before the title, so found + 1 moves past it without skipping
    // the title line itself.
    at = found + 1;
  }
  // What the last group lists: the parser's own commands.
  size_t additional = r.out.find("\nAdditional Commands:\n");
  // The loop's ASSERT already required this title, so additional is a valid position here, and
  // help and completion are looked for only after it.
  std::string rest = r.out.substr(additional);
  EXPECT_NE(rest.find("\n  completion "), std::string::npos);
  EXPECT_NE(rest.find("\n  help "), std::string::npos);
  // The root's persistent --context appears in the help with its type and usage text.
  EXPECT_NE(r.out.find("--context string"), std::string::npos);
  EXPECT_NE(r.out.find("Context to use (overrides current context)"), std::string::npos);
}

// The long and short forms both print the program name and version, and no handler runs.
TEST_F(Tree, VersionFlagPrintsTheProgramNameAndVersion) {
  for (const char* flag : {"--version", "-v"}) {
    Outcome r = run({flag});
    ASSERT_TRUE(r.status);
    EXPECT_EQ(r.out, "qv version 0.99.12\n");
    EXPECT_TRUE(r.ran.empty());
  }
}

// --- Structure ----------------------------------------------------------------------

TEST(TreeStructure, RootCarriesTheSixGroupsInOrderAndEveryTopLevelCommandInItsGroup) {
  auto root = cmd::newRootCommand();
  EXPECT_EQ(root->use, "qv");
  EXPECT_EQ(root->version, "0.99.12");
  // The root has no handler, which is why an empty line prints its help.
  EXPECT_FALSE(root->runnable());
  // With no argument rule the root accepts any number of words; describe reports this as "any".
  EXPECT_FALSE(root->args.has_value());

  // Groups are compared as (id, title) pairs in declaration order, the order the help prints them
  // in.
  std::vector<std::pair<std::string, std::string>> groups;
  for (const auto& g : root->groups()) groups.emplace_back(g.id, g.title);
  EXPECT_EQ(groups, (std::vector<std::pair<std::string, std::string>>{
                        {"crud", "Resource Commands:"},
                        {"workspace", "Workspace & Daemon:"},
                        {"search", "Search & Explore:"},
                        {"resource", "File Resources Management:"},
                        {"config", "Configuration & Auth:"},
                        {"info", "Introspection:"},
                    }));

  // Each grouped top-level command and its group id. Map equality also fails if the tree has a
  // grouped command that is not listed here.
  const std::map<std::string, std::string> expected = {
      {"get", "crud"},         {"describe", "crud"},
      {"apply", "crud"},       {"delete", "crud"},
      {"annotate", "crud"},    {"bind", "crud"},
      {"unbind", "crud"},      {"link", "crud"},
      {"unlink", "crud"},      {"update-workspace-status", "workspace"},
      {"run-as-daemon", "workspace"}, {"grep", "search"},
      {"query", "search"},     {"graph", "search"},
      {"market", "search"},    {"upload", "resource"},
      {"attach", "resource"},  {"sync", "resource"},
      {"local-sync", "resource"}, {"login", "config"},
      {"config", "config"},    {"whoami", "config"},
      {"tui", "info"},         {"api-resources", "info"},
      {"explain", "info"},     {"migrate", "info"},
  };
  std::map<std::string, std::string> actual;
  for (const auto& child : root->commands()) {
    // A command with an empty group id falls into "Additional Commands:" in the help.
    if (child->groupId.empty()) continue;  // the parser's own help and completion
    actual[std::string(child->name())] = child->groupId;
  }
  EXPECT_EQ(actual, expected);

  // --context is defined once, as a persistent flag on the root: a string with no shorthand and an
  // empty default.
  const cli::Flag* context = root->persistentFlags().find("context");
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->type, cli::FlagType::String);
  EXPECT_EQ(context->shorthand, "");
  EXPECT_EQ(context->defaultString, "");
  EXPECT_EQ(context->usage, "Context to use (overrides current context)");
}

// What a command's help cannot show: the rule its arguments must meet and
// whether it runs a handler. Its use line, aliases and short text are in the
// help transcripts of the end-to-end tests. Every command of the tree is
// listed under exactly one rule, so a new command cannot go unchecked.
std::string describe(const std::optional<ArgRule>& rule) {
  // No rule means the parser accepts any number of words.
  if (!rule) return "any";
  switch (rule->kind) {
    case ArgRule::Kind::None: return "none";
    // Exact and AtLeast read min and AtMost reads max, so only the bound each kind uses appears in
    // the label.
    case ArgRule::Kind::Exact: return "exactly " + std::to_string(rule->min);
    case ArgRule::Kind::AtLeast: return "at least " + std::to_string(rule->min);
    case ArgRule::Kind::AtMost: return "at most " + std::to_string(rule->max);
    // For example, min 1 and max 2 gives "1 to 2", the key used for "qv query board".
    case ArgRule::Kind::Range: return std::to_string(rule->min) + " to " + std::to_string(rule->max);
  }
  // Reached only if kind holds a value outside the listed enumerators.
  return "?";
}

// Runs three checks. First, each listed path has the argument rule of its row and a handler
// exactly when it is not a group. Second, every command in the tree appears in some row. Third,
// each group has exactly the listed subcommands.
TEST(TreeStructure, EachCommandHasItsArgumentRuleAndRunsOnlyWhereItHasAHandler) {
  const std::map<std::string, std::vector<std::string>> rules = {
      {"any",
       {"qv annotate", "qv attach", "qv bind", "qv unbind", "qv link", "qv unlink", "qv config",
        "qv config current-context", "qv config get-contexts", "qv config view", "qv login", "qv whoami",
        "qv grep", "qv query help", "qv run-as-daemon", "qv run-as-daemon start", "qv run-as-daemon stop",
        "qv run-as-daemon status", "qv run-as-daemon run", "qv tui", "qv sync", "qv upload", "qv migrate",
        "qv get", "qv describe", "qv delete", "qv market", "qv market list", "qv apply"}},
      {"none", {"qv get comments", "qv get notes", "qv get resource", "qv api-resources", "qv skills"}},
      {"exactly 1",
       {"qv attach resource", "qv bind task", "qv unbind task", "qv config delete-context",
        "qv config set-context", "qv config use-context", "qv graph", "qv local-sync", "qv sync resource",
        "qv upload resource", "qv get entity", "qv describe task", "qv describe account", "qv describe agent",
        "qv describe agent-cli", "qv describe board", "qv describe budget", "qv describe comment",
        "qv describe daemon", "qv describe expense", "qv describe income", "qv describe note",
        "qv describe project", "qv describe prompt", "qv describe resource", "qv describe scheduled-job",
        "qv describe skill", "qv describe workspace-context", "qv delete task", "qv delete agent",
        "qv delete agent-cli", "qv delete daemon", "qv delete note", "qv delete project", "qv delete prompt",
        "qv delete scheduled-job", "qv delete skill", "qv market search"}},
      {"exactly 2",
       {"qv config rename-context", "qv update-workspace-status", "qv delete comment", "qv market show",
        "qv market install"}},
      {"at least 1", {"qv unlink task", "qv grep task"}},
      {"at least 2", {"qv annotate task", "qv link task"}},
      {"at most 1",
       {"qv query", "qv get account", "qv get agent-clis", "qv get agents", "qv get board", "qv get budget",
        "qv get daemons", "qv get expense", "qv get income", "qv get project", "qv get prompts",
        "qv get scheduled-jobs", "qv get skills", "qv get task", "qv explain"}},
      {"1 to 2", {"qv query board"}},
  };
  // The groups: without a subcommand they print their help. The resource
  // groups print it whatever follows, so no rule may reject the words after
  // them.
  const std::set<std::string> withoutHandler = {
      "qv annotate", "qv attach", "qv bind", "qv unbind", "qv link", "qv unlink", "qv config", "qv grep",
      "qv run-as-daemon", "qv sync", "qv upload", "qv get", "qv describe", "qv delete", "qv market",
  };
  auto root = cmd::newRootCommand();
  std::set<std::string> listed;
  for (const auto& [rule, paths] : rules) {
    for (const auto& path : paths) {
      SCOPED_TRACE(path);
      // insert returns false in .second when the path was already inserted from this row or an
      // earlier one.
      EXPECT_TRUE(listed.insert(path).second) << "listed twice";
      cli::Command* command = find(*root, path);
      ASSERT_NE(command, nullptr);
      EXPECT_EQ(describe(command->args), rule);
      // A command counts as runnable only if it is not in the group set. A group given a handler,
      // or a leaf left without one, fails here.
      EXPECT_EQ(command->runnable(), !withoutHandler.contains(path));
    }
  }
  // The parser's own commands (help, completion) are the parser's to check.
  forEachCommand(*root, [&](cli::Command& c) {
    const std::string path = c.commandPath();
    // The root is skipped along with help and completion.
    if (&c == root.get() || path == "qv help" || path.starts_with("qv completion")) return;
    EXPECT_TRUE(listed.contains(path)) << path << " has no row";
  });

  // The subcommands of each group, and nothing more.
  const std::map<std::string, std::set<std::string>> children = {
      {"qv annotate", {"task"}},
      {"qv attach", {"resource"}},
      {"qv bind", {"task"}},
      {"qv unbind", {"task"}},
      {"qv link", {"task"}},
      {"qv unlink", {"task"}},
      {"qv grep", {"task"}},
      {"qv query", {"board", "help"}},
      {"qv config",
       {"current-context", "delete-context", "get-contexts", "rename-context", "set-context", "use-context",
        "view"}},
      {"qv run-as-daemon", {"start", "stop", "status", "run"}},
      {"qv sync", {"resource"}},
      {"qv upload", {"resource"}},
      {"qv get",
       {"account", "agent-clis", "agents", "board", "budget", "comments", "daemons", "entity", "expense",
        "income", "notes", "project", "prompts", "resource", "scheduled-jobs", "skills", "task"}},
      {"qv describe",
       {"task", "account", "agent", "agent-cli", "board", "budget", "comment", "daemon", "expense", "income",
        "note", "project", "prompt", "resource", "scheduled-job", "skill", "workspace-context"}},
      {"qv delete",
       {"task", "agent", "agent-cli", "comment", "daemon", "note", "project", "prompt", "scheduled-job", "skill"}},
      {"qv market", {"list", "search", "show", "install"}},
  };
  // Children are compared as sets, so their order is not checked here; describe's order is checked
  // in its own test.
  for (const auto& [path, names] : children) {
    SCOPED_TRACE(path);
    std::set<std::string> actual;
    // This dereferences without a null check; each path here is also a row above, where an ASSERT
    // already required it.
    for (const auto& child : find(*root, path)->commands()) actual.insert(std::string(child->name()));
    EXPECT_EQ(actual, names);
  }
}

// For each parent, the names and aliases of all its children go into one map. emplace reports a
// clash when a word is already claimed by a sibling and names both commands. The root is nobody's
// child, so only its descendants' short texts are checked.
TEST(TreeStructure, NoTwoSiblingsAnswerToTheSameWordAndEveryCommandHasAShortText) {
  auto root = cmd::newRootCommand();
  forEachCommand(*root, [](cli::Command& parent) {
    std::map<std::string, std::string> owner;
    for (const auto& child : parent.commands()) {
      EXPECT_FALSE(child->shortText.empty()) << child->commandPath();
      std::vector<std::string> words = child->aliases;
      words.emplace_back(child->name());
      for (const auto& word : words) {
        auto [it, fresh] = owner.emplace(word, child->commandPath());
        EXPECT_TRUE(fresh) << word << " names both " << it->second << " and " << child->commandPath();
      }
    }
  });
}

// Help trims a long text's trailing whitespace, so the help transcripts of
// the end-to-end tests cannot see it: no long text carries any.
TEST(TreeStructure, NoLongTextEndsInWhitespace) {
  auto root = cmd::newRootCommand();
  int checked = 0;
  forEachCommand(*root, [&](cli::Command& c) {
    if (c.longText.empty()) return;
    SCOPED_TRACE(c.commandPath());
    std::string_view text = c.longText;
    // find_last_not_of gives the index of the last character that is not a space, tab or newline.
    // It equals size() - 1 only when the text ends in some other character. A text made only of
    // whitespace gives npos and fails too.
    EXPECT_EQ(text.find_last_not_of(" \t\n"), text.size() - 1);
    ++checked;
  });
  // Guards against the walk finding no long text at all, which would pass the check with nothing
  // tested.
  EXPECT_GT(checked, 0);
}

// --- Flags ------------------------------------------------------------------------

// What a flag's help line cannot show: whether it must be given, and whether
// it is hidden (and so has no help line at all). Each visible flag's
// shorthand, type, default and usage are in the help transcripts of the
// end-to-end tests.
struct FlagCase {
  // Full command path of the command that defines the flag.
  std::string path;
  // Flag name without dashes.
  std::string name;
  // Most flags are optional and visible, so rows give only the path and name unless a flag
  // differs.
  bool required = false;
  bool hidden = false;
};

// Renders a flag's default as text, giving "" for a false, zero or empty default so an
// unset-looking default compares equal to "".
std::string defaultText(const cli::Flag& flag) {
  switch (flag.type) {
    case cli::FlagType::String: return flag.defaultString;
    case cli::FlagType::Bool: return flag.defaultBool ? "true" : "";
    case cli::FlagType::Int: return flag.defaultInt == 0 ? "" : std::to_string(flag.defaultInt);
    case cli::FlagType::Duration:
      return flag.defaultDuration.count() == 0 ? "" : util::formatDuration(flag.defaultDuration);
    case cli::FlagType::StringList:
    case cli::FlagType::StringArray: {
      std::string joined;
      // List defaults are joined with commas, so {"a","b"} gives "a,b". No comma is added while
      // joined is still empty.
      for (const auto& v : flag.defaultList) joined += (joined.empty() ? "" : ",") + v;
      return joined;
    }
  }
  return "?";
}

// Each row's flag must exist locally with the stated required and hidden values. Then, for every
// command outside the excluded subtrees, its local flags other than help and version must be
// exactly the rows for its path. No command but the root may define persistent flags.
TEST(TreeStructure, EveryCommandDefinesExactlyItsFlags) {
  using T = cli::FlagType;
  const std::vector<FlagCase> cases = {
      {"qv attach resource", "entity-type", true},
      {"qv attach resource", "entity-id", true},
      {"qv bind task", "board"},
      {"qv bind task", "project"},
      {"qv unbind task", "project", true},
      {"qv link task", "parent"},
      {"qv link task", "subtask"},
      {"qv unlink task", "parent"},
      {"qv unlink task", "subtask"},
      {"qv config set-context", "api-url"},
      {"qv config set-context", "api-key"},
      {"qv config set-context", "user"},
      {"qv login", "api-url"},
      {"qv login", "username"},
      {"qv login", "password"},
      {"qv login", "name"},
      {"qv login", "context", false, true},
      {"qv graph", "depth"},
      {"qv graph", "format"},
      {"qv graph", "no-desc"},
      {"qv grep task", "limit"},
      {"qv grep task", "status"},
      {"qv grep task", "tags"},
      {"qv grep task", "sort"},
      {"qv grep task", "order"},
      {"qv query", "page"},
      {"qv query", "limit"},
      {"qv query", "sort"},
      {"qv query", "order"},
      {"qv query board", "page"},
      {"qv query board", "limit"},
      {"qv query board", "column"},
      {"qv local-sync", "watch"},
      {"qv local-sync", "full"},
      {"qv local-sync", "push"},
      {"qv local-sync", "keep-local"},
      {"qv local-sync", "keep-remote"},
      {"qv local-sync", "interval"},
      {"qv local-sync", "create-dir"},
      {"qv local-sync", "create-project"},
      {"qv sync resource", "remote-path"},
      {"qv sync resource", "checksum"},
      {"qv sync resource", "dry-run"},
      {"qv sync resource", "concurrent"},
      {"qv sync resource", "include"},
      {"qv sync resource", "exclude"},
      {"qv sync resource", "min-size"},
      {"qv sync resource", "max-size"},
      {"qv upload resource", "entity-type"},
      {"qv upload resource", "entity-id"},
      {"qv upload resource", "folder"},
      {"qv migrate", "from", true},
      {"qv migrate", "to", true},
      {"qv migrate", "user-map"},
      {"qv migrate", "dry-run"},
      {"qv migrate", "entities"},
  };
  auto root = cmd::newRootCommand();
  std::map<std::string, std::set<std::string>> expectedNames;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " --" + c.name);
    // Collected per path for the exact comparison in the walk below.
    expectedNames[c.path].insert(c.name);
    cli::Command* command = find(*root, c.path);
    ASSERT_NE(command, nullptr);
    const cli::Flag* flag = command->flags().find(c.name);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->required, c.required);
    EXPECT_EQ(flag->hidden, c.hidden);
  }
  // The one hidden flag has no help line to show what it is.
  const cli::Flag* contextAlias = find(*root, "qv login")->flags().find("context");
  ASSERT_NE(contextAlias, nullptr);
  EXPECT_EQ(contextAlias->shorthand, "");
  EXPECT_EQ(contextAlias->type, T::String);
  EXPECT_EQ(defaultText(*contextAlias), "");
  EXPECT_EQ(contextAlias->usage, "Context name (alias for --name)");
  // No command of this part of the tree has a flag beyond those, and only
  // the root has persistent ones.
  const std::set<std::string> tableless = {"qv get", "qv describe", "qv delete", "qv apply", "qv explain",
                                           "qv api-resources", "qv market", "qv help", "qv completion"};
  forEachCommand(*root, [&](cli::Command& command) {
    std::string path = command.commandPath();
    for (const auto& prefix : tableless) {
      // A command matches when its path equals the prefix or starts with the prefix and a space.
      // So "qv get" excludes "qv get task", but a command like "qv getter" would not be excluded.
      if (path == prefix || path.rfind(prefix + " ", 0) == 0) return;
    }
    SCOPED_TRACE(path);
    std::set<std::string> names;
    for (const auto& flag : command.flags().all()) {
      // help and version are skipped; the parser adds them and they have no rows.
      if (flag->name != "help" && flag->name != "version") names.insert(flag->name);
    }
    // operator[] gives an empty set for a path with no rows, so such a command must define no
    // flags of its own.
    EXPECT_EQ(names, expectedNames[path]);
    // The root is skipped because it carries the persistent --context.
    if (&command != root.get()) {
      EXPECT_TRUE(command.persistentFlags().all().empty());
    }
  });
}

// --- The resource commands ------------------------------------------------

TEST_F(Tree, AnAliasOfGetOnlyIsNotAKindOfDescribe) {
  // scheduled-jobs answers to "sjobs" under get but not under describe, where
  // the word ends the walk and the group prints its help.
  Outcome r = run({"describe", "sjobs", "x"});
  // The group printed its help and succeeded, and no handler ran.
  ASSERT_TRUE(r.status);
  EXPECT_TRUE(r.ran.empty());
  EXPECT_NE(r.out.find("Show detailed information about a single resource."), std::string::npos);
  EXPECT_NE(r.out.find("Available Commands:"), std::string::npos);
  EXPECT_TRUE(r.err.empty());
}

TEST_F(Tree, ResourceGroupsPrintTheirHelpForAnUnknownKind) {
  // Both a bare group and an unknown kind name end at the group, which prints its help with a
  // successful status.
  for (const cli::Args& argv : {cli::Args{"get"}, cli::Args{"get", "nosuchkind"}, cli::Args{"delete", "nosuchkind", "x"},
                                cli::Args{"market"}}) {
    Outcome r = run(argv);
    ASSERT_TRUE(r.status);
    EXPECT_TRUE(r.ran.empty());
    EXPECT_NE(r.out.find("Usage:"), std::string::npos) << argv[0];
  }
}

TEST_F(Tree, RequiredTaskFlagAcceptsEitherForm) {
  // The required --task flag is satisfied by the long form, by -t with a separate value, and by -t
  // with the value attached as in "-tabc".
  for (const cli::Args& argv : {cli::Args{"get", "notes", "--task", "abc"}, cli::Args{"get", "notes", "-t", "abc"},
                                cli::Args{"describe", "comment", "x", "-tabc"}}) {
    Outcome r = run(argv);
    ASSERT_TRUE(r.status) << r.err;
    EXPECT_EQ(r.ran.size(), 1u);
  }
}

// -o is accepted before or after the kind, as "--output=" and with an attached value. Only the
// exact lowercase "apply" makes isApplyOutput true. "Apply" is passed through unchanged but does
// not select document output. The apply command reports an empty format.
TEST_F(Tree, OnlyTheExactWordApplySelectsDocumentOutput) {
  struct Case {
    cli::Args argv;
    std::string format;
    bool apply;
  };
  const std::vector<Case> cases = {
      {{"get", "task", "-o", "apply"}, "apply", true},
      {{"get", "-o", "apply", "budget"}, "apply", true},
      {{"get", "account", "--output=apply", "x"}, "apply", true},
      {{"describe", "task", "x", "-oapply"}, "apply", true},
      {{"describe", "-o", "apply", "board", "x"}, "apply", true},
      {{"get", "task", "-o", "Apply"}, "Apply", false},
      {{"get", "task", "-o", "yaml"}, "yaml", false},
      {{"describe", "note", "x"}, "", false},
      {{"apply", "-f", "x.yaml"}, "", false},
  };
  for (const auto& c : cases) {
    // Uses argv[0] and argv[1], so every row needs at least two words, which each row here has.
    SCOPED_TRACE(c.argv[0] + " " + c.argv[1] + " -> " + c.format);
    Outcome r = run(c.argv);
    ASSERT_TRUE(r.status) << r.err;
    ASSERT_EQ(r.ran.size(), 1u);
    EXPECT_EQ(r.ran[0].output, c.format);
    EXPECT_EQ(r.ran[0].apply, c.apply);
  }
}

// Compared as a vector, so unlike the set comparison of children, the order of describe's kinds
// matters here.
TEST(TreeStructure, DescribeListsItsKindsInDocumentedOrder) {
  auto root = cmd::newRootCommand();
  std::vector<std::string> names;
  for (const auto& child : find(*root, "qv describe")->commands()) names.emplace_back(child->name());
  const std::vector<std::string> want = {
      "task",   "account", "agent",   "agent-cli", "board",    "budget",        "comment", "daemon",           "expense",
      "income", "note",    "project", "prompt",    "resource", "scheduled-job", "skill",   "workspace-context"};
  EXPECT_EQ(names, want);
}

// Where a resource command's flag is defined (on the group for all its
// kinds, or on one kind) and whether it must be given. Each flag's shorthand,
// type, default and usage are in the help transcripts of the end-to-end
// tests.
struct ResourceFlagCase {
  // Full path of the command that defines the flag.
  std::string path;
  // Selects whether the flag is looked up among the command's persistent flags or its local ones.
  bool persistent;
  std::string name;
  bool required;
};

// Each flag must be found in the set its row names, be required only where the row says, and never
// be hidden. get resource must define exactly the nine listed local flags.
TEST(TreeStructure, ResourceCommandFlagsAreWhereTheyBelongAndRequiredOnlyWhereNeeded) {
  const std::vector<ResourceFlagCase> table = {
      {"qv get", true, "limit", false},
      {"qv get", true, "page", false},
      {"qv get", true, "all", false},
      {"qv get", true, "output", false},
      {"qv describe", true, "output", false},
      {"qv get task", false, "status", false},
      {"qv get board", false, "columns", false},
      {"qv get prompts", false, "tag", false},
      {"qv get skills", false, "tag", false},
      {"qv get resource", false, "tags", false},
      {"qv get resource", false, "entity-type", false},
      {"qv get resource", false, "entity-id", false},
      {"qv get resource", false, "sort-order", false},
      {"qv get comments", false, "task", false},
      {"qv get comments", false, "status", false},
      {"qv get notes", false, "task", true},
      {"qv describe comment", false, "task", true},
      {"qv describe workspace-context", false, "board", false},
      {"qv describe workspace-context", false, "project", false},
      {"qv apply", false, "file", false},
      {"qv explain", false, "recursive", false},
      {"qv market list", false, "type", false},
      {"qv market list", false, "category", false},
      {"qv market list", false, "tag", false},
  };
  auto root = cmd::newRootCommand();
  for (const auto& want : table) {
    SCOPED_TRACE(want.path + " --" + want.name);
    cli::Command* c = find(*root, want.path);
    ASSERT_NE(c, nullptr);
    // A flag defined in the other set is not found, and the ASSERT below fails.
    const cli::Flag* f = want.persistent ? c->persistentFlags().find(want.name) : c->flags().find(want.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->required, want.required);
    EXPECT_FALSE(f->hidden);
  }
  std::vector<std::string> filters;
  for (const auto& f : find(*root, "qv get resource")->flags().all()) filters.push_back(f->name);
  // Sorted so the comparison does not depend on the order the flags were defined in.
  std::sort(filters.begin(), filters.end());
  EXPECT_EQ(filters, (std::vector<std::string>{"before", "entity-id", "entity-type", "path", "search", "since",
                                               "sort-by", "sort-order", "tags"}));
}

// The last line of each long text, with its leading spaces removed, must start with "qv ". The
// text must not end in a newline, or that last line would be empty. checked must match the
// expected count of long texts across these subtrees.
TEST(TreeStructure, EveryResourceCommandsLongTextEndsWithAnExampleCommandLine) {
  auto root = cmd::newRootCommand();
  int checked = 0;
  for (const char* top : {"qv get", "qv describe", "qv delete", "qv apply", "qv explain", "qv api-resources",
                          "qv market"}) {
    // forEachCommand also visits each top-level command itself, so its own long text is counted.
    forEachCommand(*find(*root, top), [&](cli::Command& c) {
      if (c.longText.empty()) return;
      SCOPED_TRACE(c.commandPath());
      // longText is read through view() and copied into a std::string before it is sliced.
      const std::string text(c.longText.view());
      EXPECT_NE(text.back(), '\n');
      // When the text has no newline, rfind returns npos, and npos + 1 wraps to 0, so the whole
      // text is taken as the last line.
      std::string last = text.substr(text.rfind('\n') + 1);
      last.erase(0, last.find_first_not_of(' '));
      EXPECT_EQ(last.rfind("qv ", 0), 0u) << last;
      ++checked;
    });
  }
  // Every command but `get task` carries its own long text.
  EXPECT_EQ(checked, 3 + 1 + 16 + 1 + 17 + 1 + 10 + 1 + 4);
}

}  // namespace
