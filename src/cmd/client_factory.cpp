#include "cmd/client_factory.h"

#include "config/config.h"

namespace cmd {

util::Result<api::Client> getClient() {
  auto cfg = config::Load();
  if (!cfg) return util::wrap("failed to load config", cfg.error());

  // QV_AUTH_TOKEN and QV_TOKEN_FILE only replace a credential the context
  // already has; they cannot stand in for a login.
  const config::Context context = cfg->GetCurrentContext();
  if (context.token.empty() && context.api_key.empty())
    return util::fail("not logged in. Run 'qv login' first or set QV_API_KEY environment variable");

  const std::string url = context.api_url.empty() ? std::string(config::kDefaultAPIURL) : context.api_url;
  const std::string& credential = context.api_key.empty() ? context.token : context.api_key;
  return api::NewClient(url, credential);
}

}  // namespace cmd
