#include "cmd/client_factory.h"

#include <any>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "config/config.h"
#include "util/quote.h"

namespace cmd {
namespace {

constexpr std::string_view kNotLoggedIn = "not logged in. Run 'qv login' first or set QV_API_KEY environment variable";

}  // namespace

const config::Selection& selectionOf(const cli::Command& command) {
  static const config::Selection none;
  const auto* selection = std::any_cast<config::Selection>(&command.runState());
  return selection != nullptr ? *selection : none;
}

void setSelection(cli::Command& command, config::Selection selection) { command.runState() = std::move(selection); }

std::string missingContextHint(const config::Config& config, const config::Selection& selection) {
  const std::string& name = selection.namedContext();
  if (name.empty() || config.GetContext(name) != nullptr) return {};
  // Names are quoted, so none can pass for another or drive a terminal.
  std::string known;
  for (const auto& each : config.GetContextNames()) known += (known.empty() ? "" : ", ") + util::quote(each);
  return fmt::format("no context named {} exists ({})", util::quote(name),
                     known.empty() ? "there are no contexts" : "contexts: " + known);
}

util::Result<api::Client> clientFor(const config::Selection& selection) {
  auto cfg = config::Load(selection);
  if (!cfg) return util::wrap("failed to load config", cfg.error());

  // QV_AUTH_TOKEN and QV_TOKEN_FILE only replace a credential the context
  // already has; they cannot stand in for a login.
  if (!cfg->IsLoggedIn(selection)) {
    // A named context that does not exist leaves the run to the
    // environment; when that holds no credential either, the bare "not
    // logged in" would hide a mistyped name.
    std::string message(kNotLoggedIn);
    if (std::string hint = missingContextHint(*cfg, selection); !hint.empty()) message += "; " + hint;
    return util::fail(std::move(message));
  }
  config::Connection connection = config::ResolveConnection(*cfg, selection);
  return api::NewClient(connection.apiURL, connection.credential, std::move(connection.credentialError));
}

util::Result<api::Client> getClient(const cli::Command& command) { return clientFor(selectionOf(command)); }

}  // namespace cmd
