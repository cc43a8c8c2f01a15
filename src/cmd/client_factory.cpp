#include "cmd/client_factory.h"

#include <any>
#include <utility>

#include "config/config.h"

namespace cmd {

const config::Selection& selectionOf(const cli::Command& command) {
  static const config::Selection none;
  const auto* selection = std::any_cast<config::Selection>(&command.runState());
  return selection != nullptr ? *selection : none;
}

void setSelection(cli::Command& command, config::Selection selection) { command.runState() = std::move(selection); }

util::Result<api::Client> clientFor(const config::Selection& selection) {
  auto cfg = config::Load(selection);
  if (!cfg) return util::wrap("failed to load config", cfg.error());

  // QV_AUTH_TOKEN and QV_TOKEN_FILE only replace a credential the context
  // already has; they cannot stand in for a login.
  if (!cfg->IsLoggedIn(selection))
    return util::fail("not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
  config::Connection connection = config::ResolveConnection(*cfg, selection);
  return api::NewClient(connection.apiURL, connection.credential, std::move(connection.credentialError));
}

util::Result<api::Client> getClient(const cli::Command& command) { return clientFor(selectionOf(command)); }

}  // namespace cmd
