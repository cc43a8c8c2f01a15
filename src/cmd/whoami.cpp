#include <ostream>
#include <string>
#include <utility>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/config.h"
#include "cmd/secret_mask.h"
#include "text/terminal_safe.h"

namespace cmd {

util::Status runWhoami(cli::Command& command, const cli::Args&) {
  const config::Selection& selection = selectionOf(command);
  auto config = config::Load(selection);
  if (!config) return util::wrap("failed to load config", config.error());
  const config::Effective effective = config->ResolveEffective(selection);
  const std::string& envURL = selection.env.apiURL;
  const std::string& envToken = selection.env.authToken;
  const config::Context* stored = config->GetContext(config->current_context);

  std::string text = "Context:   " + (config->current_context.empty() ? "(none)" : config->current_context) + "\n";
  text += "API URL:   " + config->GetAPIURL(selection);
  if (!envURL.empty()) {
    // --context shuts the variable out only when it names a context of the
    // file; a context that does not exist still takes its URL from it.
    if (selection.explicitContext() && stored != nullptr) {
      text += "  (env QV_API_URL=" + envURL + " ignored, --context flag wins)";
    } else {
      text += "  \u2190 env QV_API_URL=" + envURL;
    }
  }
  text += "\n";

  if (effective.credentialSource == "env") {
    text += "Auth:      env QV_AUTH_TOKEN (" + maskSecret(envToken, 9, 0) + ")\n";
  } else if (effective.credentialSource == "config" || effective.credentialSource == "flag-context") {
    text += "Auth:      config token";
    if (!envToken.empty()) text += " (env QV_AUTH_TOKEN ignored, --context flag wins)";
    text += "\n";
  } else {
    text += "Auth:      (none)\n";
  }
  if (stored != nullptr && !stored->user.empty()) text += "User:      " + stored->user + "\n";
  text += "\nEffective: " + effective.apiURL + " (auth: " + effective.credentialSource + ")\n";
  // Names, URLs and the user come from the file and the environment: on a
  // terminal they pass the same filter as the service's text.
  command.out() << text::DisplayText(text, outputOf(command).terminal);
  // A mistyped name leaves the run without a credential while the report
  // reads like one of a context not logged in: every other command fails on
  // it, and so does this one, saying which names there are.
  if (effective.credentialSource == "none") {
    if (std::string hint = missingContextHint(*config, selection); !hint.empty()) return util::fail(std::move(hint));
  }
  return {};
}

std::unique_ptr<cli::Command> newWhoamiCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "whoami";
  command->shortText = "Show effective auth context and env overrides";
  command->longText =
      "Show the effective authentication context, including config file\nsettings and environment variable "
      "overrides.\n\nPriority: --context flag > QV_* env vars > config file context.\n\nUseful for "
      "debugging authentication issues in workspace PTY sessions\nwhere QV_AUTH_TOKEN and QV_API_URL "
      "override the config file.\n\nExamples:\n  qv whoami\n  qv whoami --context cc";
  command->run = runWhoami;
  return command;
}

}  // namespace cmd
