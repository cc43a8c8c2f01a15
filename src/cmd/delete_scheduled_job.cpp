
/*
 * Deletes a scheduled job. The argument is resolved to a job through `resolve::ScheduledJob`, the
 * job is deleted by its resolved ID, and the confirmation shows the job's quoted name with its
 * shortened ID.
 */
#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/delete.h"
#include "resolve/lookup.h"
#include "resolve/resolve.h"
#include "text/strings.h"
#include "text/terminal_safe.h"
#include "util/quote.h"
#include "util/short_forms.h"

namespace cmd {

namespace {

util::Status runDeleteScheduledJob(cli::Command& command, const cli::Args& args) {
  if (auto ok = resolve::RequireIdentifier(args[0], "scheduled job ID"); !ok) return ok;
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // Resolution comes first, so an unknown or unmatched argument fails with "failed to find
  // scheduled job" and nothing is deleted.
  auto job = resolve::ScheduledJob(*client, args[0]);
  if (!job) return util::wrap("failed to find scheduled job " + util::quote(args[0]), job.error());
  // Deletes by the resolved `id`, so a prefix argument removes exactly the job it matched.
  if (auto deleted = client->DeleteScheduledJob(job->id); !deleted) {
    return util::wrap("failed to delete scheduled job", deleted.error());
  }
  const term::Output out = outputOf(command);
  // The name goes through `util::quote`, and the ID is shortened with `util::shortID` and then
  // made safe for display with the terminal flag from `outputOf`.
  out.stream << fmt::format("Scheduled job {} ({}) deleted.\n", util::quote(job->name),
                            text::DisplayText(util::shortID(job->id), out.terminal))
             << std::flush;
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDeleteScheduledJobCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "scheduled-job <id>";
  c->aliases = {"scheduled-jobs", "sjob"};
  c->shortText = "Delete a scheduled job";
  c->longText =
      "Delete a scheduled job by ID or ID prefix.\n"
      "\n"
      "This also deletes all associated run history.\n"
      "\n"
      "Examples:\n"
      "  qv delete scheduled-job abc12345\n"
      "  qv delete sjob abc12345";
  c->args = cli::ExactArgs(1);
  c->run = runDeleteScheduledJob;
  return c;
}

}  // namespace cmd
