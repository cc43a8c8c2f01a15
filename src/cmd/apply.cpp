#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "apply/apply_markdown.h"
#include "apply/apply_yaml.h"
#include "cli/standard_streams.h"
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "market/published_locations.h"
#include "fileio/errors.h"
#include "fileio/read_file.h"
#include "term/signals.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "util/quote.h"

namespace cmd {

namespace {

// The long help: the reference sheet of every document `apply` reads, where
// the schemas are published, then examples. The reference is the one place a
// user finds the keys without the schemas at hand, so it follows the readers
// closely: change both together. One literal, so that defining the command
// (any root --help) copies none of it.
constexpr char applyLongText[] = R"TEXT(Apply a resource from a file.

A document that carries an identifier updates the resource it names; a
document without one creates a new resource. The identifier is "id" in a task
file, "note_id" in a note file, "comment_id" in a comment file and metadata.id
in a YAML document. A Workspace document always starts a new session.

FILE FORMATS
  .md           Markdown with a frontmatter block: a task, a note or a comment
  .yaml, .yml   One or more YAML resource documents
  -             Standard input: YAML when it opens with a YAML directive
                (%YAML) or its first document (past "---", comment and blank
                lines) is a mapping with apiVersion, or with both kind and
                spec, at its top level, or a list of such mappings (refused
                as in a file); markdown otherwise, so a task may have a kind
                of its own or quote a resource document in its body

MARKDOWN TASK (.md)
  Frontmatter keys, all optional:
    id          Task to update (full ID or unique prefix)
    board       Board to create the task in (ID or name)
    title       Title; when absent, the first line of the body
    status      todo, in-progress, pending, stale, done, archived
    tags        [a, b], or one "- item" line per tag
    kickoff     Start date (YYYY-MM-DD, midnight UTC) or time (RFC 3339)
    deadline    Due date (YYYY-MM-DD, midnight UTC) or time (RFC 3339)
    path        Virtual folder path
  The body is the task description.

    ---
    title: Write the release notes
    status: todo
    tags: [docs, release]
    ---
    Collect the changes since the last release.

MARKDOWN NOTE (.md)
  A file whose frontmatter has task_id and none of the comment keys.
    task_id     Parent task (full ID or unique prefix), required
    note_id     Note to update (full ID or unique prefix)
  The body is the note content.

    ---
    task_id: 4cae920d
    ---
    Measured the cold start: 40 ms.

MARKDOWN COMMENT (.md)
  A file whose frontmatter has task_id and any of comment_id, parent_id or
  anchor_target.
    task_id           Parent task (full ID or unique prefix), required
    comment_id        Comment to update (full ID or unique prefix)
    parent_id         Comment to reply to (full ID or unique prefix)
    anchor_target     What a new comment is anchored to: description or note
    anchor_target_id  ID of the anchored note
    quoted_text       The quoted passage
    anchor_prefix     Text just before the quoted passage
    anchor_suffix     Text just after the quoted passage
  The body is the comment content and must not be empty.

    ---
    task_id: 4cae920d
    anchor_target: description
    quoted_text: ship by Friday
    ---
    Is Friday still realistic?

YAML ENVELOPE (.yaml/.yml)
  apiVersion: qv/v1
  kind: Board             # Agent, Skill, Prompt, ScheduledJob, Board, Budget,
                          # Account, Expense, Income, Project, Workspace
  metadata:
    id: <id>              # present: update; absent: create
    tags: [a, b]          # read by Expense (on create) and Income
  spec:
    name: Sprint          # the kind's fields, below

  A file may hold several documents separated by "---" lines. They are
  applied in order; a failing document is reported and the others are still
  applied.

YAML KIND: Agent
  spec: name (required), display_name, prompt, skills, triggers,
        session_close, daemon_mode, default_daemon_id, default_tags,
        default_board_id, default_project_id, agent_cli_id or agent_cli_name
  metadata.id: the agent's ID or name

YAML KIND: Skill
  spec: name (required), description, content, tags

YAML KIND: Prompt
  spec: label (required), template, tags

YAML KIND: Board
  spec: name (required), board_type (private or shared, default private),
        columns (a list of name, query and actions), default_tags
  metadata.id: the board's ID or name
  An update gives each column the ID of the board's column whose name and
  query both match, else whose name matches, each ID used once; the
  columns take the document's order. A column without an actions key
  keeps the actions of the board's column it matched. An update does not
  change board_type; a value that differs from the board's is named in a
  warning.

YAML KIND: Budget
  spec: name (required), amount (money), starts_at (YYYY-MM-DD),
        plans (the first plan's amount and frequency, default monthly)
  An update changes the name only; an amount, starts_at or plans that
  differ from the budget's are named in a warning.

YAML KIND: Account
  spec: name (required), balance (money), off_budget, notes

YAML KIND: Expense
  spec: amount (money, required), title, description, budget_id,
        account_id, occurred_at (YYYY-MM-DD or RFC 3339)

YAML KIND: Income
  spec: title (required), amount (money), description, source, account_id,
        occurred_at (YYYY-MM-DD or RFC 3339)

YAML KIND: Workspace
  Starts a new agent session on a task; metadata.id is ignored.
  spec: task_id (required), agent or agent_user_id, board_id, project_id,
        daemon_id, prompt, command, cwd

YAML KIND: Project
  spec: name (required), description, cwd, git_remote_url

YAML KIND: ScheduledJob
  spec: name, job_type, cron_expression (all three required), description,
        timezone (default UTC), max_runtime_seconds, payload
  metadata.id: the job's ID or a unique prefix
  payload: title, description, tags, deadline (task_creation); query,
        prompt, title_template, tags, deadline (ai_task_summary);
        retention_days, data_path (database_backup). A text takes a number
        as written; tags are a list, retention_days a number. Any other key
        or value is refused. The payload of another job type is not read:
        leave payload out to keep the job's, or write "payload: {}" to
        empty it.
  An update changes neither job_type nor enabled; a value that differs
  from the job's is named in a warning.

MONEY OBJECT
  amount:
    amount: 42.50
    currency: EUR         # default USD
  A bare number (amount: 42.50) is taken in USD.

ID RESOLUTION
  Task IDs (id, task_id) take a full UUID or a unique prefix; so do note_id,
  comment_id and parent_id among the task's notes and comments. Boards take a
  full ID or the whole board name, ignoring case; agents an ID or a name.
  Other IDs are sent as written.

)TEXT"
    "Schema definitions: https://github.com/quorvane/qv-schemas"
    R"TEXT(

Examples:
  # Create a task from standard input
  qv apply -f - <<'EOF'
  ---
  title: Fix the login timeout
  status: todo
  ---
  Users are logged out after one minute.
  EOF

  # Add a note to a task from standard input
  printf -- '---\ntask_id: 4cae920d\n---\nReproduced on staging.\n' | qv apply -f -

  # Create a board from a file
  qv apply -f board.yaml

  # Create an account from standard input
  qv apply -f - <<'EOF'
  apiVersion: qv/v1
  kind: Account
  spec:
    name: Checking
    balance:
      amount: 1200
      currency: EUR
  EOF

  # Apply several resources from one file (documents separated by ---)
  qv apply -f finance.yaml

  # Update a resource: its exported document carries metadata.id
  qv describe account 5f0c2a7e-1d3b-4c5a-9e8f-0a1b2c3d4e5f -o apply > account.yaml
  qv apply -f account.yaml)TEXT";
static_assert(std::string_view(applyLongText).contains(market::SchemaRepositoryURL),
              "the help names where the schemas are published");

// Everything `fd` holds, up to the bound: standard input may be a terminal,
// a pipe or a device such as /dev/zero, which never ends.
util::Result<std::string> readAll(int fd, std::string_view name) {
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fileio::SysError("read", name, errno));
    }
    if (text.size() + static_cast<std::size_t>(n) > apply::kMaxApplyBytes)
      return util::fail(fmt::format("read {}: larger than {} bytes", name, apply::kMaxApplyBytes));
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// A regular file only, up to the bound: a FIFO or a device is refused at
// once rather than waited on or read without end.
util::Result<std::string> readFile(const std::string& path) {
  auto content = fileio::ReadRegularFile(path, apply::kMaxApplyBytes);
  if (content) return std::move(*content);
  const char* op = content.error().err != 0 ? "open" : "read";
  return util::fail(fmt::format("{} {}: {}", op, path, content.error().reason));
}

// ".md" for "notes/Plan.MD"; empty when the last element has no ".".
std::string extensionOf(std::string_view path) {
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const auto dot = path.rfind('.');
  return dot == std::string_view::npos ? std::string() : text::ToLower(path.substr(dot));
}

// One markdown document, its lines written once it is applied; when they
// cannot be, the error carries them.
util::Status applyMarkdown(std::string_view text, std::string_view sourceName, const apply::ApplyContext& ctx) {
  return apply::applyShown(ctx, [&](const apply::ApplyContext& holding) {
           return apply::applyMarkdownContent(text, sourceName, holding);
         }).status;
}

// The file named by --file ("-" for standard input), by its extension.
util::Status runApply(std::string_view file, const apply::ApplyContext& ctx) {
  if (file.empty()) return util::fail("file required: use -f <file> or -f - for stdin");
  if (file == "-") {
    auto text = readAll(STDIN_FILENO, "standard input");
    if (!text) return util::wrap("failed to read from stdin", text.error());
    // An empty export (get -o apply with nothing found) piped in: taken as
    // markdown it would create an untitled task.
    if (text::TrimSpace(text::WithoutByteOrderMark(*text)).empty())
      return util::fail("nothing to apply: standard input is empty");
    if (apply::isResourceStream(*text)) return apply::applyYAMLContent(*text, ctx);
    return applyMarkdown(*text, "-", ctx);
  }
  const std::string extension = extensionOf(file);
  if (extension != ".md" && extension != ".yaml" && extension != ".yml") {
    const std::string named = extension.empty() ? util::quote(file) + " has no extension"
                                                : extension + " (" + util::quote(file) + ")";
    return util::fail("unsupported file type: " + named +
                      "; apply reads .md, .yaml and .yml files, or - for standard input");
  }
  auto text = readFile(std::string(file));
  if (!text) return util::wrap("failed to read file", text.error());
  if (extension == ".md") return applyMarkdown(*text, file, ctx);
  return apply::applyYAMLContent(*text, ctx);
}

util::Status runApplyCommand(cli::Command& command, const cli::Args&) {
  const term::Output out = outputOf(command);
  const term::Output err = errorOutputOf(command);
  apply::ApplyContext ctx;
  ctx.connect = [&command] { return getClient(command); };
  if (cli::IsStandardOutput(out.stream)) {
    // A reader that closes the pipe (apply -f five.yaml | head -1) must not
    // end the run by the signal between a document's request and its line:
    // the write fails instead, and the error says what that document did.
    // And a reader already gone stops the next document before it is sent.
    term::FailWritesToClosedPipes();
    ctx.readerGone = cli::StandardOutputReaderGone;
  }
  ctx.out = &out.stream;
  ctx.toTerminal = out.terminal;
  ctx.err = &err.stream;
  ctx.errToTerminal = err.terminal;
  return runApply(command.getString("file"), ctx);
}

}  // namespace

std::unique_ptr<cli::Command> newApplyCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "apply";
  c->shortText = "Apply a resource from a file";
  c->longText = applyLongText;
  c->run = runApplyCommand;
  // Not marked required: the handler reports a missing file with a message
  // that also explains how to read standard input.
  c->flags().String("file", "f", "", "File to apply (required, or use - for stdin)");
  return c;
}

}  // namespace cmd
