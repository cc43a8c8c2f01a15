#include "cmd/client_factory.h"

#include "config/config.h"

namespace cmd {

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

util::Result<api::Client> getClient() { return clientFor(config::Selection::FromProcess()); }

}  // namespace cmd
