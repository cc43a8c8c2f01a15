// The resource commands' part of the command tree: get, describe, delete,
// apply, explain, api-resources and market. Structure is checked on the
// definitions; dispatch runs whole command lines through the root.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cmd/commands.h"
#include "cmd/output_format.h"
#include "cmd/root.h"

namespace {

using Kind = cli::ArgRule::Kind;

// Walks from `from` along command names (not aliases); null when a step is missing.
cli::Command* walk(cli::Command& from, const std::vector<std::string>& names) {
  // Walks one level per entry by linear search over the children's names, so an alias such as "t"
  // is never followed here and yields null; an empty `names` returns `from` itself.
  cli::Command* c = &from;
  for (const auto& name : names) {
    auto it = std::find_if(c->commands().begin(), c->commands().end(),
                           [&](const auto& child) { return child->name() == name; });
    if (it == c->commands().end()) return nullptr;
    c = it->get();
  }
  return c;
}

// Keeps the children in the order `commands()` stores them, which is what lets the describe test
// check sequence rather than only membership.
std::vector<std::string> childNames(const cli::Command& c) {
  std::vector<std::string> names;
  for (const auto& child : c.commands()) names.emplace_back(child->name());
  return names;
}

// Each test calls this for its own tree, so no structure is shared or mutated between tests.
std::unique_ptr<cli::Command> resourceCommands() {
  // A bare parent that holds only this part of the tree, so the structure
  // can be checked without the rest of the program.
  auto root = std::make_unique<cli::Command>();
  root->use = "qv";
  root->addCommand(cmd::newGetCommand());
  root->addCommand(cmd::newDescribeCommand());
  root->addCommand(cmd::newDeleteCommand());
  root->addCommand(cmd::newApplyCommand());
  root->addCommand(cmd::newExplainCommand());
  root->addCommand(cmd::newApiResourcesCommand());
  root->addCommand(cmd::newMarketCommand());
  return root;
}

// One expected leaf: the names from the bare parent down to it, its exact use string, its aliases
// in their stored order, and its argument rule.
struct Shape {
  std::vector<std::string> path;
  std::string use;
  std::vector<std::string> aliases;
  std::optional<Kind> rule;  // empty: any number of arguments
  // `min` is compared only for Exact and AtLeast rules and `max` only for Exact and AtMost, so for
  // None rows both are written as 0 but never read, and rows with no rule leave them at their
  // defaults.
  int min = 0;
  int max = 0;
};

// Joins the path with single spaces for trace labels, e.g. {"get", "account"} gives "get account";
// an empty path gives "".
std::string describeShape(const Shape& s) {
  std::string p;
  for (const auto& w : s.path) p += (p.empty() ? "" : " ") + w;
  return p;
}

// Built once on first call as a function-local static, so the returned reference stays valid for
// the whole run. Rows per group must match the counts asserted later: 17 get, 17 describe, 10
// delete, 4 market, then 3 top-level leaves.
const std::vector<Shape>& shapes() {
  static const std::vector<Shape> table = {
      {{"get", "account"}, "account [id]", {"accounts", "a"}, Kind::AtMost, 0, 1},
      {{"get", "agent-clis"}, "agent-clis [name]", {"agent-cli"}, Kind::AtMost, 0, 1},
      {{"get", "agents"}, "agents [name]", {"agent"}, Kind::AtMost, 0, 1},
      {{"get", "board"}, "board [id|name]", {"boards"}, Kind::AtMost, 0, 1},
      {{"get", "budget"}, "budget [id]", {"budgets", "b"}, Kind::AtMost, 0, 1},
      {{"get", "comments"}, "comments", {}, Kind::None, 0, 0},
      {{"get", "daemons"}, "daemons [name-or-id]", {"daemon"}, Kind::AtMost, 0, 1},
      {{"get", "entity"}, "entity <uuid>", {"entities"}, Kind::Exact, 1, 1},
      {{"get", "expense"}, "expense [id]", {"expenses", "e"}, Kind::AtMost, 0, 1},
      {{"get", "income"}, "income [id]", {"incomes", "i"}, Kind::AtMost, 0, 1},
      {{"get", "notes"}, "notes", {}, Kind::None, 0, 0},
      {{"get", "project"}, "project [id]", {"projects", "p"}, Kind::AtMost, 0, 1},
      {{"get", "prompts"}, "prompts [id]", {"prompt"}, Kind::AtMost, 0, 1},
      {{"get", "resource"}, "resource", {"resources", "res"}, Kind::None, 0, 0},
      {{"get", "scheduled-jobs"}, "scheduled-jobs [id]", {"scheduled-job", "sjob", "sjobs"}, Kind::AtMost, 0, 1},
      {{"get", "skills"}, "skills [name]", {"skill"}, Kind::AtMost, 0, 1},
      {{"get", "task"}, "task [id]", {"tasks", "t"}, Kind::AtMost, 0, 1},

      {{"describe", "task"}, "task <id>", {"tasks", "t"}, Kind::Exact, 1, 1},
      {{"describe", "account"}, "account <id>", {"accounts", "a"}, Kind::Exact, 1, 1},
      {{"describe", "agent"}, "agent <name>", {"agents"}, Kind::Exact, 1, 1},
      {{"describe", "agent-cli"}, "agent-cli <name>", {"agent-clis"}, Kind::Exact, 1, 1},
      {{"describe", "board"}, "board <id|name>", {"boards"}, Kind::Exact, 1, 1},
      {{"describe", "budget"}, "budget <id>", {"budgets", "b"}, Kind::Exact, 1, 1},
      {{"describe", "comment"}, "comment <comment-id>", {}, Kind::Exact, 1, 1},
      {{"describe", "daemon"}, "daemon <alias-or-id>", {"daemons"}, Kind::Exact, 1, 1},
      {{"describe", "expense"}, "expense <id>", {"expenses", "e"}, Kind::Exact, 1, 1},
      {{"describe", "income"}, "income <id>", {"incomes", "i"}, Kind::Exact, 1, 1},
      {{"describe", "note"}, "note <note-id>", {}, Kind::Exact, 1, 1},
      {{"describe", "project"}, "project <id>", {"projects"}, Kind::Exact, 1, 1},
      {{"describe", "prompt"}, "prompt <id>", {"prompts"}, Kind::Exact, 1, 1},
      {{"describe", "resource"}, "resource <id>", {"res"}, Kind::Exact, 1, 1},
      {{"describe", "scheduled-job"}, "scheduled-job <id>", {"scheduled-jobs", "sjob"}, Kind::Exact, 1, 1},
      {{"describe", "skill"}, "skill <name>", {"skills"}, Kind::Exact, 1, 1},
      {{"describe", "workspace-context"}, "workspace-context <task_id>", {"wctx"}, Kind::Exact, 1, 1},

      {{"delete", "task"}, "task <id>", {"tasks", "t"}, Kind::Exact, 1, 1},
      {{"delete", "agent"}, "agent <name>", {"agents"}, Kind::Exact, 1, 1},
      {{"delete", "agent-cli"}, "agent-cli <name>", {"agent-clis"}, Kind::Exact, 1, 1},
      {{"delete", "comment"}, "comment <task-id> <comment-id>", {}, Kind::Exact, 2, 2},
      {{"delete", "daemon"}, "daemon <alias-or-id>", {"daemons"}, Kind::Exact, 1, 1},
      {{"delete", "note"}, "note <note-id>", {}, Kind::Exact, 1, 1},
      {{"delete", "project"}, "project <id>", {"projects"}, Kind::Exact, 1, 1},
      {{"delete", "prompt"}, "prompt <id>", {"prompts"}, Kind::Exact, 1, 1},
      {{"delete", "scheduled-job"}, "scheduled-job <id>", {"scheduled-jobs", "sjob"}, Kind::Exact, 1, 1},
      {{"delete", "skill"}, "skill <name>", {"skills"}, Kind::Exact, 1, 1},

      {{"market", "list"}, "list", {}, std::nullopt},
      {{"market", "search"}, "search <query>", {}, Kind::Exact, 1, 1},
      {{"market", "show"}, "show <type> <name>", {}, Kind::Exact, 2, 2},
      {{"market", "install"}, "install <type> <name>", {}, Kind::Exact, 2, 2},

      {{"apply"}, "apply", {}, std::nullopt},
      {{"explain"}, "explain RESOURCE[.FIELD.PATH]", {}, Kind::AtMost, 0, 1},
      {{"api-resources"}, "api-resources", {}, Kind::None, 0, 0},
  };
  return table;
}

TEST(ResourceCommandTree, EveryCommandHasItsUseAliasesAndArgumentRule) {
  // An ASSERT inside this loop returns from the whole test, so a missing path stops every later
  // row from being checked.
  auto root = resourceCommands();
  for (const auto& want : shapes()) {
    SCOPED_TRACE(describeShape(want));
    cli::Command* c = walk(*root, want.path);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->use, want.use);
    EXPECT_EQ(c->aliases, want.aliases);
    // Every leaf must carry a short text and a handler, unlike the groups checked in the next
    // test.
    EXPECT_FALSE(c->shortText.empty());
    EXPECT_TRUE(c->runnable());
    // Fatal on mismatch because the lines below dereference `c->args`; rows with no rule (market
    // list, apply) stop here.
    ASSERT_EQ(c->args.has_value(), want.rule.has_value());
    if (!want.rule) continue;
    EXPECT_EQ(c->args->kind, *want.rule);
    if (*want.rule == Kind::Exact || *want.rule == Kind::AtLeast) {
      EXPECT_EQ(c->args->min, want.min);
    }
    if (*want.rule == Kind::Exact || *want.rule == Kind::AtMost) {
      EXPECT_EQ(c->args->max, want.max);
    }
  }
}

TEST(ResourceCommandTree, GroupsHoldExactlyTheirKindsAndHaveNoHandler) {
  auto root = resourceCommands();
  // Paths from the table; a group child absent from this set is an extra the table does not
  // describe.
  std::set<std::vector<std::string>> listed;
  for (const auto& s : shapes()) listed.insert(s.path);

  // Each literal becomes a std::string so it can form the one-element path vector for `walk`.
  for (const std::string group : {"get", "describe", "delete", "market"}) {
    SCOPED_TRACE(group);
    cli::Command* g = walk(*root, {group});
    ASSERT_NE(g, nullptr);
    // A group prints its help whatever follows, so it must have neither a
    // handler nor a rule that could reject the words after it.
    EXPECT_FALSE(g->runnable());
    EXPECT_FALSE(g->args.has_value());
    EXPECT_TRUE(g->aliases.empty());
    // This catches extra children; together with the counts below and the previous test finding
    // every row, each group's children equal its table rows exactly.
    for (const auto& name : childNames(*g)) EXPECT_TRUE(listed.count({group, name})) << "unexpected " << name;
  }
  // These walks are not null-checked; they rely on the loop's ASSERT having already found each
  // group.
  EXPECT_EQ(walk(*root, {"get"})->commands().size(), 17u);
  EXPECT_EQ(walk(*root, {"describe"})->commands().size(), 17u);
  EXPECT_EQ(walk(*root, {"delete"})->commands().size(), 10u);
  EXPECT_EQ(walk(*root, {"market"})->commands().size(), 4u);
}

TEST(ResourceCommandTree, NoWordSelectsTwoSubcommandsOfOneGroup) {
  auto root = resourceCommands();
  for (const std::string group : {"get", "describe", "delete", "market"}) {
    // One set per group holds names and aliases together, so an alias equal to a sibling's name
    // fails just as a repeated alias does; the same word under different groups is allowed.
    std::set<std::string> seen;
    for (const auto& child : walk(*root, {group})->commands()) {
      // `insert(...).second` is false when the word was already present.
      EXPECT_TRUE(seen.insert(std::string(child->name())).second) << group << " " << child->name();
      for (const auto& alias : child->aliases) EXPECT_TRUE(seen.insert(alias).second) << group << " " << alias;
    }
  }
}

TEST(ResourceCommandTree, DescribeListsItsKindsInDocumentedOrder) {
  auto root = resourceCommands();
  const std::vector<std::string> want = {
      "task",   "account", "agent",   "agent-cli", "board",  "budget",        "comment", "daemon",           "expense",
      "income", "note",    "project", "prompt",    "resource", "scheduled-job", "skill",   "workspace-context"};
  EXPECT_EQ(childNames(*walk(*root, {"describe"})), want);
}

// `persistent` picks the group's persistent flag set over the command's own set; only get and
// describe rows use it.
struct FlagShape {
  std::vector<std::string> path;
  bool persistent;
  std::string name;
  std::string shorthand;
  cli::FlagType type;
  std::string defaultValue;  // as text: "20", "false", ""
  bool required;
  std::string usage;
};

// Renders a typed default as text so one string column can compare every type, e.g. an Int default
// of 20 gives "20" and a Bool gives "true" or "false"; String and any other type fall back to
// `defaultString`.
std::string defaultText(const cli::Flag& f) {
  switch (f.type) {
    case cli::FlagType::Bool: return f.defaultBool ? "true" : "false";
    case cli::FlagType::Int: return std::to_string(f.defaultInt);
    default: return f.defaultString;
  }
}

TEST(ResourceCommandTree, FlagsHaveTheirFormsDefaultsAndRequirement) {
  using T = cli::FlagType;
  // Shared by the get and describe rows, since both groups declare the same persistent output
  // flag.
  const std::string outputUsage = "Output format: \"apply\" for qv-apply-compatible output";
  const std::vector<FlagShape> table = {
      {{"get"}, true, "limit", "", T::Int, "20", false, "Maximum number of results per page"},
      {{"get"}, true, "page", "", T::Int, "1", false, "Page number (1-indexed)"},
      {{"get"}, true, "all", "", T::Bool, "false", false, "Show all results (no pagination)"},
      {{"get"}, true, "output", "o", T::String, "", false, outputUsage},
      {{"describe"}, true, "output", "o", T::String, "", false, outputUsage},
      {{"get", "task"}, false, "status", "", T::String, "", false, "Filter by status (todo, in-progress, done)"},
      {{"get", "board"}, false, "columns", "", T::Bool, "false", false, "Show column definitions for the specified board"},
      {{"get", "prompts"}, false, "tag", "", T::String, "", false, "Filter prompts by tag"},
      {{"get", "skills"}, false, "tag", "", T::String, "", false, "Filter skills by tag"},
      {{"get", "resource"}, false, "tags", "", T::String, "", false, "Filter by tags (comma-separated)"},
      {{"get", "resource"}, false, "entity-type", "t", T::String, "", false, "Filter by linked entity type"},
      {{"get", "resource"}, false, "entity-id", "e", T::String, "", false, "Filter by linked entity ID"},
      {{"get", "resource"}, false, "sort-order", "", T::String, "", false, "Sort order: asc, desc"},
      {{"get", "comments"}, false, "task", "t", T::String, "", false, "Task ID or prefix (optional, omit to list all)"},
      {{"get", "comments"}, false, "status", "", T::String, "", false, "Filter by comment status: open, resolved, annotated"},
      {{"get", "notes"}, false, "task", "t", T::String, "", true, "Task ID or prefix (required)"},
      {{"describe", "comment"}, false, "task", "t", T::String, "", true, "Task ID or prefix (required)"},
      {{"describe", "workspace-context"}, false, "board", "", T::String, "", false, "Board ID to include in context"},
      {{"describe", "workspace-context"}, false, "project", "", T::String, "", false, "Project ID to include in context"},
      {{"apply"}, false, "file", "f", T::String, "", false, "File to apply (required, or use - for stdin)"},
      {{"explain"}, false, "recursive", "", T::Bool, "false", false, "Print all fields recursively"},
      {{"market", "list"}, false, "type", "", T::String, "", false, "Filter by type (skill, prompt, agent, bundle)"},
      {{"market", "list"}, false, "category", "", T::String, "", false, "Filter by category"},
      {{"market", "list"}, false, "tag", "", T::String, "", false, "Filter by tag"},
  };
  auto root = resourceCommands();
  for (const auto& want : table) {
    // A temporary Shape with only its path set reuses the label builder, giving e.g. "get resource
    // --tags".
    SCOPED_TRACE(describeShape({want.path}) + " --" + want.name);
    cli::Command* c = walk(*root, want.path);
    ASSERT_NE(c, nullptr);
    // Persistent flags are looked up only on the group's own set, not on its children; `find`
    // returns null when the name is absent, which the next line makes fatal.
    const cli::Flag* f = want.persistent ? c->persistentFlags().find(want.name) : c->flags().find(want.name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->shorthand, want.shorthand);
    EXPECT_EQ(f->type, want.type);
    EXPECT_EQ(defaultText(*f), want.defaultValue);
    EXPECT_EQ(f->required, want.required);
    // None of the listed flags may be hidden from help.
    EXPECT_FALSE(f->hidden);
    EXPECT_EQ(f->usage, want.usage);
  }
}

TEST(ResourceCommandTree, GetResourceHasEveryFilterFlag) {
  auto root = resourceCommands();
  std::vector<std::string> names;
  // Sorting makes the check independent of declaration order, while the exact list means any added
  // or dropped filter fails; only four of these nine are checked in detail above.
  for (const auto& f : walk(*root, {"get", "resource"})->flags().all()) names.push_back(f->name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"before", "entity-id", "entity-type", "path", "search", "since",
                                             "sort-by", "sort-order", "tags"}));
}

TEST(ResourceCommandTree, EveryLongTextEndsWithAnExampleCommandLine) {
  auto root = resourceCommands();
  // A stack gives a depth-first walk over every command below the bare parent.
  std::vector<cli::Command*> pending = {root.get()};
  int checked = 0;
  while (!pending.empty()) {
    cli::Command* c = pending.back();
    pending.pop_back();
    // Children are pushed before the skip below, so commands without long text are passed over
    // while their subcommands are still visited.
    for (const auto& child : c->commands()) pending.push_back(child.get());
    if (c == root.get() || c->longText.empty()) continue;
    SCOPED_TRACE(c->commandPath());
    const std::string& text = c->longText;
    // A trailing newline would make the last line empty and hide the example.
    EXPECT_NE(text.back(), '\n');
    // When the text has no newline, `rfind` yields npos and npos + 1 wraps to 0, so the whole text
    // is taken as the last line.
    std::string last = text.substr(text.rfind('\n') + 1);
    // Indented examples are accepted; a line of only spaces becomes empty and then fails the
    // prefix check.
    last.erase(0, last.find_first_not_of(' '));
    // `rfind` starting at position 0 can only match at the very start, so this is a starts-with
    // test for "qv ".
    EXPECT_EQ(last.rfind("qv ", 0), 0u) << last;
    ++checked;
  }
  // Every command but `get task` carries its own long text.
  EXPECT_EQ(checked, 3 + 1 + 16 + 1 + 17 + 1 + 10 + 1 + 4);
}

// Runs one command line through the whole program's tree with every handler
// of this part replaced by one that records which command ran and with what.
class Dispatch : public ::testing::Test {
 protected:
  // Runs before every test, so single-line tests start from a fresh tree without calling `reset`
  // themselves.
  void SetUp() override { reset(); }

  // A fresh tree and empty streams, for tables that run several lines.
  void reset() {
    out_.str("");
    err_.str("");
    ran_.clear();
    args_.clear();
    // The whole program's tree, so dispatch also goes through any flags and commands declared
    // above this part.
    root_ = cmd::newRootCommand();
    std::vector<cli::Command*> pending = {root_.get()};
    while (!pending.empty()) {
      cli::Command* c = pending.back();
      pending.pop_back();
      for (const auto& child : c->commands()) pending.push_back(child.get());
      // Groups are left without a handler, so they keep printing help, which the group tests rely
      // on.
      if (!c->runnable()) continue;
      c->run = [this](cli::Command& command, const cli::Args& args) -> util::Status {
        ran_ = command.commandPath();
        args_ = args;
        // Read inside the handler because flags, including persistent ones given before the kind,
        // are parsed only by then.
        output_ = cmd::outputFormat(command);
        apply_ = cmd::isApplyOutput(command);
        return {};
      };
    }
  }

  // `argv` holds only the words after the program name; help goes to `out_` and errors to `err_`.
  util::Status run(const cli::Args& argv) { return root_->execute(argv, out_, err_); }

  std::unique_ptr<cli::Command> root_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::string ran_;
  cli::Args args_;
  std::string output_;
  bool apply_ = false;
};

TEST_F(Dispatch, AliasesReachTheirCommand) {
  struct Case {
    cli::Args argv;
    std::string command;
  };
  const std::vector<Case> cases = {
      {{"get", "t"}, "qv get task"},
      {{"get", "tasks"}, "qv get task"},
      {{"get", "task"}, "qv get task"},
      {{"get", "sjobs"}, "qv get scheduled-jobs"},
      {{"get", "res"}, "qv get resource"},
      {{"get", "p"}, "qv get project"},
      {{"get", "boards"}, "qv get board"},
      {{"describe", "b", "x"}, "qv describe budget"},
      {{"describe", "wctx", "x"}, "qv describe workspace-context"},
      {{"describe", "sjob", "x"}, "qv describe scheduled-job"},
      {{"delete", "t", "x"}, "qv delete task"},
      {{"delete", "scheduled-jobs", "x"}, "qv delete scheduled-job"},
  };
  for (const auto& c : cases) {
    // `argv[1]` is the word under test, the alias or name that picked the kind.
    SCOPED_TRACE(c.command + " via " + c.argv[1]);
    // A fresh tree per case, so `ran_` from one line cannot leak into the next.
    reset();
    // Describe and delete cases add "x" to satisfy their exact one-argument rule, e.g. "describe b
    // x" reaches budget with one argument.
    ASSERT_TRUE(run(c.argv).has_value()) << err_.str();
    EXPECT_EQ(ran_, c.command);
  }
}

TEST_F(Dispatch, AnAliasOfGetOnlyIsNotAKindOfDescribe) {
  // scheduled-jobs answers to "sjobs" under get but not under describe, where
  // the word ends the walk and the group prints its help.
  ASSERT_TRUE(run({"describe", "sjobs", "x"}).has_value());
  // No handler ran, so the group, not scheduled-job, consumed the line.
  EXPECT_TRUE(ran_.empty());
  EXPECT_NE(out_.str().find("Show detailed information about a single resource."), std::string::npos);
  EXPECT_NE(out_.str().find("Available Commands:"), std::string::npos);
  // Printing help here is a success with nothing on the error stream.
  EXPECT_TRUE(err_.str().empty());
}

TEST_F(Dispatch, GroupsPrintTheirHelpForAnUnknownKind) {
  // The delete case shows that trailing words after an unknown kind still give help rather than an
  // argument error, because groups carry no rule.
  for (const cli::Args& argv : {cli::Args{"get"}, cli::Args{"get", "nosuchkind"}, cli::Args{"delete", "nosuchkind", "x"},
                                cli::Args{"market"}}) {
    reset();
    ASSERT_TRUE(run(argv).has_value());
    EXPECT_TRUE(ran_.empty());
    EXPECT_NE(out_.str().find("Usage:"), std::string::npos) << argv[0];
  }
}

TEST_F(Dispatch, ArgumentRulesAndRequiredFlagsRejectBeforeTheHandler) {
  struct Case {
    cli::Args argv;
    std::string message;
  };
  const std::vector<Case> cases = {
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
    SCOPED_TRACE(c.message);
    reset();
    auto status = run(c.argv);
    // A failing status must carry the exact message and must stop before the handler runs.
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, c.message);
    EXPECT_TRUE(ran_.empty());
  }
}

TEST_F(Dispatch, RequiredTaskFlagAcceptsEitherForm) {
  for (const cli::Args& argv : {cli::Args{"get", "notes", "--task", "abc"}, cli::Args{"get", "notes", "-t", "abc"},
                                cli::Args{"describe", "comment", "x", "-tabc"}}) {
    reset();
    ASSERT_TRUE(run(argv).has_value()) << err_.str();
    EXPECT_FALSE(ran_.empty());
  }
}

TEST_F(Dispatch, OnlyTheExactWordApplySelectsDocumentOutput) {
  struct Case {
    cli::Args argv;
    std::string format;
    bool apply;
  };
  // Cases with -o before the kind show the persistent flag is accepted at group level and still
  // seen by the leaf.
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
    // Only the first two words are shown, enough to tell the cases apart.
    SCOPED_TRACE(c.argv[0] + " " + c.argv[1] + " -> " + c.format);
    reset();
    ASSERT_TRUE(run(c.argv).has_value()) << err_.str();
    EXPECT_EQ(output_, c.format);
    EXPECT_EQ(apply_, c.apply);
  }
}

TEST_F(Dispatch, HandlersReceiveOnlyTheirPositionalArguments) {
  // `--context` is declared nowhere in this part, yet the run succeeds and "work" is taken as its
  // value, so only the two positional words reach the handler.
  ASSERT_TRUE(run({"delete", "comment", "--context", "work", "abc", "def"}).has_value()) << err_.str();
  EXPECT_EQ(ran_, "qv delete comment");
  EXPECT_EQ(args_, (cli::Args{"abc", "def"}));
}

}  // namespace
