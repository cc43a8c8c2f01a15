/*
 * Lists scheduled jobs or shows one: with one argument runGetScheduledJobs has
 * resolve::ScheduledJob find the job from it, and with none it lists every job from the client.
 * Both paths print through the kScheduledJobs view, which pairs printScheduledJobTable's
 * fixed-width columns with the apply printer.
 */
#include <array>

#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/list_view.h"
#include "resolve/lookup.h"
#include "apply/output_apply.h"
#include "cmd/value_format.h"
#include "util/quote.h"
#include "util/short_forms.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace cmd {

void printScheduledJobTable(std::span<const api::ScheduledJob> jobs, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  // Six widths for seven columns, so NEXT RUN, the last column, is not padded and is cut to 20
  // characters on its own.
  static constexpr std::array<std::size_t, 6> widths{10, 20, 16, 22, 8, 10};
  out << fixedWidthLine(widths, std::array<std::string, 7>{"ID", "NAME", "JOB TYPE", "SCHEDULE", "ENABLED",
                                                            "LAST RUN", "NEXT RUN"});
  for (const api::ScheduledJob& j : jobs) {
    // The ID is printed in short form, enabled becomes "yes" or "no", and LAST RUN shows "-" when
    // the job has no last run status.
    out << fixedWidthLine(widths, std::array{text(util::shortID(j.id)), text(text::Truncate(j.name, 20)), text(j.jobType),
                                             text(text::Truncate(j.scheduleHuman, 22)), std::string(j.enabled ? "yes" : "no"),
                                             j.hasLastRunStatus ? text(j.lastRunStatus) : std::string("-"),
                                             text(text::Truncate(j.nextRunAtHuman, 20))});
  }
}

namespace {

const ListView<api::ScheduledJob> kScheduledJobs{"scheduled-jobs", "No scheduled jobs found.",
                                                 printScheduledJobTable, apply::printScheduledJobApply};

util::Status runGetScheduledJobs(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  if (args.size() == 1) {
    // The argument goes through resolve::ScheduledJob, not a direct get, so the lookup there
    // decides how the ID is matched.
    auto job = resolve::ScheduledJob(*client, args[0]);
    // The error names the argument as the user typed it, quoted.
    if (!job) return util::wrap("failed to get scheduled job " + util::quote(args[0]), job.error());
    printOne(command, *job, kScheduledJobs);
    return {};
  }
  // Listing takes no filter flags; every job the client returns is printed.
  auto jobs = client->ListScheduledJobs();
  if (!jobs) return util::wrap("failed to list scheduled jobs", jobs.error());
  printList(command, *jobs, kScheduledJobs);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newGetScheduledJobCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "scheduled-jobs [id]";
  // Singular, plural and short forms all reach the same command.
  c->aliases = {"scheduled-job", "sjob", "sjobs"};
  c->shortText = "List or get scheduled jobs";
  c->longText =
      "List all scheduled jobs, or get a specific one by ID.\n"
      "\n"
      "Scheduled jobs run on a cron schedule to create tasks, generate AI summaries,\n"
      "or perform system maintenance. Use @agent mentions in task_creation descriptions\n"
      "to trigger agents on schedule.\n"
      "\n"
      "Examples:\n"
      "  qv get scheduled-jobs                  # list all\n"
      "  qv get scheduled-job abc12345          # get by ID prefix\n"
      "  qv get sjobs                           # short alias";
  c->args = cli::MaximumNArgs(1);
  c->run = runGetScheduledJobs;
  return c;
}

}  // namespace cmd
