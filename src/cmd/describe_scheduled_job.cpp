/*
 * Shows one scheduled job: its settings, the payload fields for its job type, and its most recent
 * runs, or its apply form instead. runDescribeScheduledJob resolves the argument to a job through
 * resolve::ScheduledJob, then picks apply output or the detail view. The detail view is written in
 * full before printRecentRuns makes its own request. A failed runs request therefore still leaves
 * the job's lines on screen, and its error goes to partialFailure.
 */
#include <array>

#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/detail_lines.h"
#include "resolve/lookup.h"
#include "apply/output_apply.h"
#include "cmd/output_format.h"
#include "cmd/value_format.h"
#include "util/short_forms.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace cmd {

// Picks the payload fields by jobType. A type other than the three listed prints nothing, which
// leaves the "Payload:" heading empty. Description and prompt are cut to 60 bytes by
// text::Truncate.
void printPayload(std::string_view jobType, const api::JobPayload& p, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  if (jobType == "task_creation") {
    d.lineIfSet("  Title:       ", p.title);
    d.lineIfSet("  Description: ", text::Truncate(p.description, 60));
    if (!p.tags.empty()) d.line("  Tags:        ", text::Join(p.tags, ", "));
    d.lineIfSet("  Deadline:    ", p.deadline);
  } else if (jobType == "ai_task_summary") {
    d.lineIfSet("  Query:       ", p.query);
    d.lineIfSet("  Prompt:      ", text::Truncate(p.prompt, 60));
    d.lineIfSet("  Title Tmpl:  ", p.titleTemplate);
    if (!p.tags.empty()) d.line("  Tags:        ", text::Join(p.tags, ", "));
    d.lineIfSet("  Deadline:    ", p.deadline);
  } else if (jobType == "database_backup") {
    // Retention is shown only when positive, so 0 or a negative value prints no line.
    if (p.retentionDays > 0) out << "  Retention:   " << p.retentionDays << " days\n";
    d.lineIfSet("  Data Path:   ", p.dataPath);
  }
}

void printScheduledJobDetail(const api::ScheduledJob& j, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("ID:            ", j.id);
  d.line("Name:          ", j.name);
  d.lineIfSet("Description:   ", j.description);
  d.line("Job Type:      ", j.jobType);
  d.line("Cron:          ", j.cronExpression);
  d.line("Schedule:      ", j.scheduleHuman);
  d.line("Timezone:      ", j.timezone);
  out << "Enabled:       " << formatFlag(j.enabled) << '\n';
  d.line("Next Run:      ", j.nextRunAtHuman);
  out << "Run Count:     " << j.runCount << '\n';
  out << "Max Runtime:   " << j.maxRuntimeSeconds << "s\n";
  // hasLastRunStatus keeps a job that has never run from printing an empty Last Run line. Last
  // Error appears only when it is non-empty.
  if (j.hasLastRunStatus) d.line("Last Run:      ", j.lastRunStatus);
  d.lineIfSet("Last Error:    ", j.lastRunError);
  // The heading is always printed, even when printPayload adds no lines below it.
  out << "\nPayload:\n";
  printPayload(j.jobType, j.payload, out, toTerminal);
}

namespace {

// How many runs the view asks for, passed to the runs request.
constexpr std::int64_t kRecentRuns = 5;

// The last runs end the view. When they cannot be read the section says so
// and the failure comes back: a job whose runs were not read must not look
// like one that never ran.
std::vector<util::Error> printRecentRuns(const api::Client& client, const api::ScheduledJob& job, std::ostream& out,
                                         bool toTerminal) {
  // The request is sent with 1 and kRecentRuns. The heading below then reports how many items came
  // back against runs->total, e.g. "last 5 of 42".
  auto runs = client.GetScheduledJobRuns(job.id, 1, kRecentRuns);
  if (!runs) {
    out << "\nRecent Runs:\n  " << kUnread << '\n';
    // wrap returns an unexpected result, and .error() takes the util::Error out of it so it can be
    // returned in the vector.
    return {util::wrap("failed to get the job's recent runs", runs.error()).error()};
  }
  // A job with no runs gets no Recent Runs section at all. The empty vector reports no failure.
  if (runs->items.empty()) return {};
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  // Only the first four columns get a width. ERROR is the last column and has none here.
  static constexpr std::array<std::size_t, 4> widths{10, 20, 10, 12};
  out << fmt::format("\nRecent Runs (last {} of {}):\n", runs->items.size(), runs->total);
  out << "  " << fixedWidthLine(widths, std::array<std::string, 5>{"ID", "SCHEDULED AT", "STATUS", "DURATION", "ERROR"});
  for (const api::ScheduledJobRun& run : runs->items) {
    // The ID is shortened by util::shortID, and scheduledAt is cut to 20 bytes to match its
    // column. The error is cut to 30 bytes. Duration is built locally and skips text(): durationMs
    // 1500 prints "1500ms", and a run without hasDurationMs prints "-".
    out << "  " << fixedWidthLine(widths, std::array{text(util::shortID(run.id)), text(text::Truncate(run.scheduledAt, 20)),
                                                   text(run.status),
                                                   run.hasDurationMs ? fmt::format("{}ms", run.durationMs) : "-",
                                                   text(text::Truncate(run.error, 30))});
  }
  return {};
}

util::Status runDescribeScheduledJob(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto job = resolve::ScheduledJob(*client, args[0]);
  if (!job) return util::wrap("failed to get scheduled job", job.error());
  const term::Output out = outputOf(command);
  // Apply output returns before the runs are fetched, so it never reports a runs failure.
  if (isApplyOutput(command)) {
    apply::printScheduledJobApply(*job, out);
    return {};
  }
  printScheduledJobDetail(*job, out.stream, out.terminal);
  return partialFailure(command, printRecentRuns(*client, *job, out.stream, out.terminal));
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeScheduledJobCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "scheduled-job <id>";
  // Three names reach this command: scheduled-job, scheduled-jobs and sjob.
  c->aliases = {"scheduled-jobs", "sjob"};
  c->shortText = "Show details of a specific scheduled job";
  c->longText =
      "Show detailed information about a scheduled job including its payload,\n"
      "schedule, and recent run history.\n"
      "\n"
      "Accepts a full UUID or a unique ID prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe scheduled-job abc12345\n"
      "  qv describe sjob abc12345";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeScheduledJob;
  return c;
}

}  // namespace cmd
