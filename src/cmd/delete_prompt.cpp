/*
 * Deletes a workspace prompt. The argument is first fetched with `GetPrompt`, and the prompt is
 * then deleted by the ID the server returned. The stored label is used in the confirmation.
 */
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/delete.h"
#include "resolve/resolve.h"
#include "util/quote.h"

namespace cmd {

namespace {

util::Status runDeletePrompt(cli::Command& command, const cli::Args& args) {
  if (auto ok = resolve::RequireIdentifier(args[0], "prompt ID"); !ok) return ok;
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // An argument that finds no prompt fails here, before any delete request is sent.
  auto prompt = client->GetPrompt(args[0]);
  if (!prompt) return util::wrap("failed to find prompt " + util::quote(args[0]), prompt.error());
  if (auto deleted = client->DeletePrompt(prompt->id); !deleted) {
    return util::wrap("failed to delete prompt", deleted.error());
  }
  // Prints the stored label rather than the argument, so a deletion by ID still shows the prompt's
  // label.
  command.out() << "Prompt " << util::quote(prompt->label) << " deleted.\n" << std::flush;
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDeletePromptCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "prompt <id>";
  c->aliases = {"prompts"};
  c->shortText = "Delete a workspace prompt";
  c->longText =
      "Delete a workspace prompt by ID.\n"
      "\n"
      "Built-in prompts cannot be deleted.\n"
      "\n"
      "Examples:\n"
      "  qv delete prompt abc12345";
  c->args = cli::ExactArgs(1);
  c->run = runDeletePrompt;
  return c;
}

}  // namespace cmd
