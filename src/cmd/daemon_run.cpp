#include <unistd.h>

#include <climits>
#include <ostream>

#include <fmt/format.h>

#include "cmd/command_output.h"
#include "cmd/client_factory.h"
#include "cmd/daemon.h"
#include "cmd/text.h"
#include "config/config.h"
#include "daemon/blacklist.h"
#include "daemon/control.h"
#include "daemon/daemon.h"

namespace cmd {

util::Status runDaemonRun(cli::Command& command, const cli::Args&) {
  const config::Selection selection = config::Selection::FromProcess();
  auto client = clientFor(selection);
  if (!client) return std::unexpected(client.error());
  auto cfg = config::Load(selection);
  if (!cfg) return util::wrap("failed to load config", cfg.error());

  char host[HOST_NAME_MAX + 1] = {0};
  std::string hostname = ::gethostname(host, sizeof host - 1) == 0 ? host : "";

  std::ostream& out = command.out();
  out << "qv daemon starting\n";
  out << fmt::format("  server:   {}\n", cfg->GetAPIURL(selection));
  out << fmt::format("  context:  {}\n", cfg->current_context);
  out << fmt::format("  auth:     {}\n", cfg->IsUsingAPIKey(selection) ? "api-key" : "token");
  out << fmt::format("  machine:  {}\n\n", hostname);
  out.flush();

  // Before registering: a second daemon fails here and leaves no
  // registration behind.
  auto control = qvdaemon::HealthServer::Bind();
  if (!control) return std::unexpected(control.error());

  auto registered = client->RegisterDaemon(hostname, std::vector<std::string>{"exec", "workspace"});
  if (!registered) return util::wrap("failed to register daemon", registered.error());
  out << displayText(fmt::format("Registered as daemon {}\n\n", registered->id), outputOf(command).terminal);

  workspace::Blacklist blacklist = workspace::LoadBlacklist();
  out << fmt::format("  blacklist: {} blocked tools, {} allowed tools\n\n", blacklist.BlockedTools.size(),
                     blacklist.AllowedTools.size());
  out.flush();

  std::string baseURL = client->BaseURL();
  auto daemon = qvdaemon::Daemon::New(*client, registered->id, hostname, std::move(blacklist), std::move(*control));
  if (!daemon) return util::wrap("failed to create daemon", daemon.error());
  // The event stream authenticates with the context's own credential, not
  // with a session token the client may have taken from the environment.
  return (*daemon)->Run(baseURL, cfg->GetAuthToken(selection));
}

}  // namespace cmd
