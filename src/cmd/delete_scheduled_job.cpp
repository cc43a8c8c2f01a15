
#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/delete.h"
#include "cmd/lookup.h"
#include "cmd/resolve.h"
#include "cmd/text.h"
#include "util/quote.h"

namespace cmd {

namespace {

util::Status runDeleteScheduledJob(cli::Command& command, const cli::Args& args) {
  if (auto ok = requireIdentifier(args[0], "scheduled job ID"); !ok) return ok;
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto job = lookupScheduledJob(*client, args[0]);
  if (!job) return util::wrap("failed to find scheduled job " + util::quote(args[0]), job.error());
  if (auto deleted = client->DeleteScheduledJob(job->id); !deleted) {
    return util::wrap("failed to delete scheduled job", deleted.error());
  }
  const term::Output out = outputOf(command);
  out.stream << fmt::format("Scheduled job {} ({}) deleted.\n", util::quote(job->name),
                            displayText(shortTaskID(job->id), out.terminal))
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
