/*
 * Creates a context or updates one in place from the --api-url, --api-key and --user flags, then
 * saves the file. The report differs by case: a new context gets a login hint unless it carries an
 * API key.
 */
#include "cmd/config.h"

#include <ostream>

#include <fmt/format.h>

#include "util/quote.h"


namespace cmd {

util::Status runConfigSetContext(cli::Command& command, const cli::Args& args) {
  const std::string& name = args[0];
  auto config = loadConfig(command);
  if (!config) return std::unexpected(config.error());

  const config::Context* existing = config->GetContext(name);
  config::Context context;
  if (existing != nullptr) {
    // An existing context is copied whole, so fields no flag names, the token included, carry over
    // unchanged.
    context = *existing;
  } else {
    // A new context starts from the default API URL, which --api-url can then replace.
    context.api_url = std::string(config::kDefaultAPIURL);
  }
  // Only what is given changes: an empty flag never clears a field, and the
  // token belongs to login alone.
  if (const auto& url = command.getString("api-url"); !url.empty()) context.api_url = url;
  if (const auto& key = command.getString("api-key"); !key.empty()) context.api_key = key;
  if (const auto& user = command.getString("user"); !user.empty()) context.user = user;
  // Whether the context was new is decided from the lookup made before SetContext, not afterwards.
  const bool created = existing == nullptr;
  config->SetContext(name, context);
  if (auto saved = saveConfig(*config); !saved) return saved;

  auto& out = command.out();
  if (!created) {
    out << fmt::format("Context {} modified.\n", util::quote(name));
    return {};
  }
  out << fmt::format("Context {} created.\n", util::quote(name));
  // The hint shows the name unquoted, as the argument of a login command.
  if (context.api_key.empty()) out << fmt::format("To authenticate, run: qv login --context {}\n", name);
  return {};
}

std::unique_ptr<cli::Command> newConfigSetContextCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "set-context CONTEXT_NAME";
  command->args = cli::ExactArgs(1);
  command->shortText = "Create or update a context";
  command->longText = R"(Create or update a context in the config file.

This only configures the context entry; it does not authenticate. Run
"qv login" afterwards to log in with the context. Only the flags given
change the context: an existing value is never cleared.

Examples:
  # Create a context with an API URL
  qv config set-context work --api-url https://qv.example.com/api/v1

  # Create a context with an API key (for automation)
  qv config set-context ci --api-url https://qv.example.com/api/v1 --api-key qv_0123456789abcdef

  # Update an existing context
  qv config set-context work --user alice)";
  // Each flag defaults to an empty string, which the handler reads as not given.
  command->flags().String("api-url", "", "", "API URL for the context");
  command->flags().String("api-key", "", "", "API key for the context");
  command->flags().String("user", "", "", "Username for display");
  command->run = runConfigSetContext;
  return command;
}

}  // namespace cmd
