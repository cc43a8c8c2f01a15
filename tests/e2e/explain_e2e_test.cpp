// explain and api-resources as the built binary prints them: byte for byte,
// from the built-in schemas alone. Every run has an unreadable configuration
// file in its home and a service listening, to show that neither is touched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service_run.h"
#include "support/fake_service.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace explain_e2e_test {

using testing_support::FakeService;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempHome;

// qv explain
const std::string kCatalogue = R"~(Available resources for 'qv explain':

NAME       KIND       FORMAT           DESCRIPTION
task       Task       Markdown (.md)   A task written as a markdown file: a frontmatter block between two lines of t...
note       Note       Markdown (.md)   A note on a task, written as a markdown file whose frontmatter names the task.
board      Board      YAML (.yaml)     A kanban board whose columns are task queries with automatic actions.
budget     Budget     YAML (.yaml)     Planned spending with recurring plans and one-time adjustments.
expense    Expense    YAML (.yaml)     One spending transaction, optionally booked against a budget and paid from an...
account    Account    YAML (.yaml)     A financial account with a balance, such as a bank account, a card or a cash ...
income     Income     YAML (.yaml)     Money received, such as salary, a freelance payment or a gift, optionally int...
skill      Skill      API-only         A skill: a named markdown instruction text that an AI agent loads to learn ho...
resource   Resource   YAML (.yaml)     The envelope every YAML resource document shares.

Use 'qv explain <resource>' for details.
)~";

// qv api-resources
const std::string kAPIResources = R"~(NAME                SHORTNAMES                  VERBS
task                tasks,t                     get,describe,apply,delete,annotate,bind,unbind,link,unlink,grep
note                -                           get,apply,delete
comment             comments                    get,describe,apply,delete
board               boards                      get,describe,apply,query
budget              budgets,b                   get,describe,apply
expense             expenses,e                  get,describe,apply
account             accounts,a                  get,describe,apply
income              incomes,i                   get,describe,apply
resource            -                           upload,attach,sync
skill               skills                      get,describe,apply,delete
prompt              prompts                     get,describe,apply,delete
agent               agents                      get,describe,apply,delete
agent-cli           agent-clis                  get,describe,apply,delete
project             projects,p                  get,describe,apply,delete
scheduled-job       scheduled-jobs,sjob,sjobs   get,describe,apply,delete
daemon              daemons                     get,describe,delete
workspace-context   wctx                        describe

Schema definitions: https://github.com/quorvane/qv-schemas
)~";

// qv explain budget.spec.plans
const std::string kBudgetPlans = R"~(KIND:     Budget
VERSION:  qv/v1
FORMAT:   YAML (.yaml)

FIELD:    spec.plans <[]budget_plan>
    Recurring plans: how much the budget receives, how often, and from when.


FIELDS:
    amount  <object>  [required]
        The amount received each period.

    effective_from  <string>  [required]
        First day the plan applies, as YYYY-MM-DD.

    effective_to  <string>
        Last day the plan applies, as YYYY-MM-DD. Omit it for an open-ended
        plan.

    frequency  <string>  [required]
        How often the amount is received.
        Enum: daily, weekly, biweekly, monthly, quarterly, yearly

    reason  <string>
        Why the plan exists or changed.

)~";

// qv explain task.frontmatter.status
const std::string kTaskStatus = R"~(KIND:     Task
VERSION:  qv/v1
FORMAT:   Markdown (.md)

FIELD:    frontmatter.status <string>
    Workflow state of the task.

    Enum: todo, in-progress, pending, stale, done, archived
    Default: todo

)~";

// qv explain budget.spec.amount
const std::string kBudgetAmount = R"~(KIND:     Budget
VERSION:  qv/v1
FORMAT:   YAML (.yaml)

FIELD:    spec.amount <object>
    The initial budget amount.


FIELDS:
    amount  <number>  [required]
        The amount in major currency units, for example 42.50 for forty-two
        dollars and fifty cents.

    currency  <string>
        ISO 4217 currency code such as USD, EUR or JPY.
        Default: USD

)~";

// qv explain resource
const std::string kResourceView = R"~(KIND:     Resource
VERSION:  qv/v1
FORMAT:   YAML (.yaml)

DESCRIPTION:
    The envelope every YAML resource document shares. A document names its API
    version and kind, carries optional metadata, and holds the kind's fields
    under spec. Read by 'qv apply -f' and written by 'qv get ... -o apply'.

FIELDS:
    apiVersion  <string>  [required]
        Version of the document format. Always qv/v1.
        Const: qv/v1

    kind  <string>  [required]
        The kind of resource the document describes; selects which fields spec
        may hold. Kinds are case-sensitive.
        Enum: Board, Budget, Account, Expense, Income, Project, Workspace

    metadata  <object>
        Identity and labels of the resource.

    spec  <object>  [required]
        The fields of the resource. Which keys are read depends on kind; see
        'qv explain <resource>' for each kind.

NOTES:
  [create vs update]
    A document without metadata.id creates a new resource. A document with
    metadata.id updates the resource it names and changes only the fields the
    document supplies. Export a resource with 'qv get <kind> <id> -o apply',
    edit it and apply it again to update it in place.

  [file format]
    YAML resources live in files ending in .yaml or .yml, each document in
    this envelope. Tasks and notes are markdown files (.md) with a frontmatter
    block instead; see 'qv explain task' and 'qv explain note'. With '-f -'
    the document is read from standard input: text that starts with
    'apiVersion:' is read as YAML, anything else as markdown.

  [multi document]
    One file may hold several documents separated by lines of three dashes
    (---). They are applied one after another, in file order. A document that
    fails is reported and does not stop the documents after it; the command
    fails at the end when any document failed.

)~";

// qv explain --recursive board
const std::string kRecursiveBoard = R"~(KIND:     Board
VERSION:  qv/v1
FORMAT:   YAML (.yaml)

DESCRIPTION:
    A kanban board whose columns are task queries with automatic actions. Each
    column shows the tasks its query selects, in the order the columns are
    listed.

FIELDS:
    apiVersion  <const: qv/v1>  [required]
        Version of the document format.
        Const: qv/v1

    kind  <const: Board>  [required]
        Marks the document as a board.
        Const: Board

    metadata  <object>
        Identity and labels of the resource.
        FIELDS:
            id  <string>
                ID of an existing resource, or a unique prefix of it. Present
                means the document updates that resource; absent means a new
                resource is created.

            tags  <[]string>
                Tags attached to the resource.
                Default: []


    spec  <object>  [required]
        The board's fields.
        FIELDS:
            board_type  <string>
                Who sees what on the board. A private board shows every task
                you can access that its column queries select; a shared board
                shows only the tasks shared with the board's group.
                Enum: private, shared
                Default: private

            columns  <[]column>
                The columns of the board. The array order is the display
                order, left to right.
                FIELDS:
                    name  <string>  [required]
                        Display name of the column.

                    query  <string>
                        The task query that fills the column, in the syntax of
                        'qv query', for example status = 'todo'. See 'qv query
                        help'.


            default_tags  <[]string>
                Tags given to tasks created on the board or bound to it.

            name  <string>  [required]
                Display name of the board. Commands accept it wherever a board
                ID is expected (matched whole, ignoring letter case).

            project_id  <string>
                A project whose working folder serves as the fallback working
                folder of workspace sessions started from the board.


NOTES:
  [example]
    apiVersion: qv/v1
    kind: Board
    spec:
    name: Sprint
    board_type: private
    default_tags: [sprint]
    columns:
    - name: To Do
    query: "status = 'todo' AND tags CONTAINS_ALL ('sprint')"
    - name: In Progress
    query: "status = 'in-progress' AND tags CONTAINS_ALL ('sprint')"
    - name: Done
    query: "status = 'done' AND tags CONTAINS_ALL ('sprint')"

)~";

// Fixture for commands that must answer from the built-in schemas alone. The home holds a
// configuration file that cannot be parsed, and the environment points at a listening fake service
// with a key. Reading the file would fail, and any request to the service fails TearDown, so a
// passing run shows the command used neither.
class Introspection : public ::testing::Test {
 protected:
  // The flow mapping is opened and never closed, so any attempt to parse this file fails. It is
  // written in the constructor, so it exists before the first run of every test.
  Introspection() { home.write(".config/qv/config.yaml", "contexts: {\n"); }

  // Each call starts a fresh process of the binary. The fixture's home and service stay the same
  // for every call in a test.
  RunResult run(const std::vector<std::string>& args) const {
    RunOptions options;
    // The run gets this fixture's home, so the broken configuration is where the binary would look
    // for it.
    options.home = &home;
    // With a URL and a key set, nothing but the command's own choice keeps it from calling the
    // service. That is what makes the zero count in TearDown mean something.
    options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "k"}};
    return testing_support::runQv(args, options);
  }

  // Runs after every test body, so a single request made by any case of a table-driven test fails
  // that test.
  void TearDown() override { EXPECT_EQ(service.requestCount(), 0u); }

  // Temporary home shared by every run of one test; it holds only the unparseable configuration.
  TempHome home;
  // Fake service that answers nothing; only its request count is read.
  FakeService service;
};

// Each view is compared whole, so any change to spacing, wrapping, order or truncation in the
// printed schema text fails here.
TEST_F(Introspection, PrintsEachViewExactly) {
  // One row per command line, paired with the exact standard output it must print.
  struct Case {
    std::vector<std::string> args;
    // A reference avoids copying the large expected texts. Every referent is a namespace-scope
    // constant, so it outlives the table.
    const std::string& out;
  };
  // The rows cover the catalogue, the verb table, nested object fields, an enum leaf with a
  // default, and the resource envelope with its notes. The last row is a recursive view, where
  // nested FIELDS blocks are indented under their parent.
  const Case cases[] = {
      {{"explain"}, kCatalogue},
      {{"api-resources"}, kAPIResources},
      {{"explain", "budget.spec.plans"}, kBudgetPlans},
      {{"explain", "task.frontmatter.status"}, kTaskStatus},
      {{"explain", "budget.spec.amount"}, kBudgetAmount},
      {{"explain", "resource"}, kResourceView},
      {{"explain", "--recursive", "board"}, kRecursiveBoard},
  };
  // Every row runs even after an earlier row fails, because expectSuccess reports rather than
  // aborts.
  for (const auto& c : cases) {
    // Labels a failure by the last argument. For example, "board" marks the recursive row and
    // "explain" the bare catalogue.
    SCOPED_TRACE(c.args.back());
    // The run must succeed with exactly the row's text on standard output.
    e2e::expectSuccess(run(c.args), c.out);
  }
}

// A path that ends in a dot right after the resource name resolves to the resource itself, not to
// an empty field.
TEST_F(Introspection, ATrailingDotShowsTheWholeResource) {
  // The plain resource view is taken first, as the reference for the dotted form.
  RunResult whole = run({"explain", "task"});
  // The dotted form must print byte for byte what the plain name printed.
  e2e::expectSuccess(run({"explain", "task."}), whole.out);
  // Checks that the reference really is a full resource view, starting with the header lines and
  // DESCRIPTION. Without this, two equal outputs could both be wrong.
  EXPECT_TRUE(whole.out.starts_with("KIND:     Task\nVERSION:  qv/v1\nFORMAT:   Markdown (.md)\n\nDESCRIPTION:\n"))
      << whole.out;
  // The whole view also carries its notes section.
  EXPECT_NE(whole.out.find("\nNOTES:\n"), std::string::npos) << whole.out;
}

// Each refused path or argument list ends as a failure with one exact error message.
TEST_F(Introspection, RefusalsPrintNothingOnStandardOutput) {
  // The error is stored as a string, because several rows build it from raw literals with embedded
  // quotes.
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The rows show several rules. Resource names are case-sensitive, since "Task" is refused though
  // "task" exists. The resource is checked before any field, so "widget.spec" names the resource.
  // A segment past a leaf fails on that segment. "task.spec." fails on "spec", so the trailing dot
  // is accepted only after a resource name. Extra arguments are refused by count.
  const Case cases[] = {
      {{"explain", "Task"}, R"(unknown resource "Task". Use 'qv explain' to list available resources)"},
      {{"explain", "widget.spec"}, R"(unknown resource "widget". Use 'qv explain' to list available resources)"},
      {{"explain", "budget.spec.nope"}, R"(cannot resolve budget.spec.nope: field "nope" not found)"},
      {{"explain", "task.frontmatter.status.x"}, R"(cannot resolve task.frontmatter.status.x: field "x" not found)"},
      {{"explain", "task.spec."}, R"(cannot resolve task.spec.: field "spec" not found)"},
      {{"explain", "task", "note"}, "accepts at most 1 arg(s), received 2"},
      {{"api-resources", "x"}, R"(unknown command "x" for "qv api-resources")"},
  };
  // All refusals run in one test, and the TearDown check then covers every one of them.
  for (const auto& c : cases) {
    // Labels a failure by the last argument. For example, "note" marks the two-argument row and
    // "x" marks the api-resources row.
    SCOPED_TRACE(c.args.back());
    // The run must fail with this message and, as the test name says, nothing on standard output.
    e2e::expectFailure(run(c.args), c.error);
  }
}

}  // namespace
