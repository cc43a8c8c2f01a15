#include <unistd.h>

#include <ostream>
#include <string>
#include <string_view>

#include "api/client.h"
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/config.h"
#include "cmd/password_input.h"
#include "text/utf8.h"
#include "config/config.h"
#include "text/terminal_safe.h"
#include "util/quote.h"

namespace cmd {

namespace {

// What each variable of the environment that goes before a login token
// holds, and what the next command sends because of it.
struct EnvCredential {
  std::string_view variable;
  std::string_view holds;
  std::string_view sent;
};
constexpr EnvCredential kEnvCredentials[] = {
    {"QV_API_KEY", "holds an API key", "the key"},
    {"QV_TOKEN", "holds a token", "that token"},
    {"QV_TOKEN_FILE", "names a token file", "the token in that file"},
    {"QV_AUTH_TOKEN", "holds a session token", "that token"},
};

// An API key goes before a login token, and so does a credential in the
// environment, so a login beside one changes nothing the next command
// sends: a user logging in because the old credential was revoked would
// meet the same refusal on every command. Each credential that stays in
// force is named by where it lives, never shown.
void warnKeyInForce(cli::Command& command, const std::string& name, const config::Context& context) {
  const bool terminal = command.errIsTerminal();
  std::ostream& err = command.err();
  if (!context.api_key.empty()) {
    const std::string quoted = text::DisplayText(util::quote(name), terminal);
    err << "Warning: context " << quoted << " holds an API key, which goes before the new token: every command "
        << "with this context still sends the key; to use the token, remove the api_key line of context " << quoted
        << " from ~/.config/qv/config.yaml\n";
  }
  for (std::string_view variable : selectionOf(command).env.CredentialsBeforeToken()) {
    for (const EnvCredential& credential : kEnvCredentials) {
      if (credential.variable != variable) continue;
      err << "Warning: " << variable << ' ' << credential.holds << ", which goes before the new token: every "
          << "command run without --context still sends " << credential.sent << "; to use the token, unset "
          << variable << '\n';
    }
  }
  err << std::flush;
}

}  // namespace

util::Status runLogin(cli::Command& command, const cli::Args&) {
  auto config = loadConfig(command);
  if (!config) return std::unexpected(config.error());

  std::string name = command.getString("name");
  if (name.empty()) name = command.getString("context");
  if (name.empty()) name = config->current_context;
  if (name.empty()) name = "default";

  config::Context context;
  if (const config::Context* stored = config->GetContext(name)) {
    context = *stored;
  } else {
    context.api_url = std::string(config::kDefaultAPIURL);
  }
  const std::string& flagURL = command.getString("api-url");
  if (!flagURL.empty()) context.api_url = flagURL;
  if (context.api_url.empty()) context.api_url = std::string(config::kDefaultAPIURL);

  // No credential of our own: logging in must not depend on the one it
  // replaces.
  config::Connection connection = config::ResolveConnection(context.api_url, "", selectionOf(command));
  if (!flagURL.empty() && connection.apiURL != flagURL) {
    // Said before the password is asked for, so the user can stop before it
    // goes to a server other than the one named.
    command.err() << "Warning: QV_API_URL overrides --api-url: logging in to "
                  << text::DisplayText(connection.apiURL, command.errIsTerminal()) << "\n"
                  << std::flush;
  }

  auto& out = command.out();
  std::string username = command.getString("username");
  if (username.empty()) {
    out << "Username: " << std::flush;
    auto line = readLine(STDIN_FILENO);
    if (!line) return util::wrap("failed to read username", line.error());
    // White space as the rest of the program knows it, so a name pasted with
    // a no-break space around it is the name itself.
    username = std::string(text::TrimSpace(*line));
  }
  std::string password = command.getString("password");
  if (password.empty()) {
    out << "Password: " << std::flush;
    // Only a terminal takes a password unseen; for anything else the
    // terminal's own refusal ("inappropriate ioctl") would tell the user
    // nothing.
    if (::isatty(STDIN_FILENO) != 1) {
      out << "\n" << std::flush;
      return util::fail(
          "failed to read password: standard input is not a terminal; run qv login in a terminal or give the "
          "password with --password (-p)");
    }
    auto typed = readPassword(STDIN_FILENO);
    // The typed line feed was not echoed; end the prompt's line ourselves.
    out << "\n" << std::flush;
    if (!typed) return util::wrap("failed to read password", typed.error());
    password = std::move(*typed);
  }

  api::Client client =
      api::NewClient(connection.apiURL, connection.credential, std::move(connection.credentialError));
  auto reply = client.Login(username, password);
  if (!reply) return util::wrap("login failed", reply.error());
  if (reply->accessToken.empty()) {
    // Saving an empty token would report a login that authenticates nothing.
    return util::fail("login failed: the service returned no access token");
  }
  if (text::HasControlByte(reply->accessToken)) {
    // Saved, it would fail every later command as an invalid credential.
    return util::fail("login failed: the service returned an invalid access token");
  }

  // The token belongs to the server that issued it: QV_API_URL may have
  // sent the request elsewhere than the context's URL, and a token saved
  // beside another URL would be sent to a server that never issued it.
  context.api_url = connection.apiURL;
  context.token = reply->accessToken;
  context.user = username;
  config->SetContext(name, context);
  config->UseContext(name);
  if (auto saved = saveConfig(*config); !saved) return saved;

  out << "Login successful!\n"
      << "API URL: " << context.api_url << "\n"
      << "Context: " << name << "\n"
      << "Config saved to: ~/.config/qv/config.yaml\n";
  warnKeyInForce(command, name, context);
  return {};
}

std::unique_ptr<cli::Command> newLoginCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "login";
  command->shortText = "Authenticate with Quorvane API";
  command->longText = R"(Authenticate with the Quorvane API and save the token to a context.

Use --name (-n) to create and name a context in one step; without it the
credentials go to the current context ("default" when there is none), which
becomes the current context. The username and password are asked for when
they are not given as flags.

Examples:
  # Interactive login
  qv login

  # Login with flags
  qv login -u alice -p secret

  # Login to an API URL and save it as a named context
  qv login --api-url https://qv.example.com/api/v1 -n work

  # The same with --context
  qv login --api-url https://qv.example.com/api/v1 --context work

  # Login to the current context
  qv login -u alice)";
  command->addFlagsLater([](cli::Command& command) {
    command.flags().String("api-url", "", "", "API URL (default: " + std::string(config::kDefaultAPIURL) + ")");
    command.flags().String("username", "u", "", "Username");
    command.flags().String("password", "p", "", "Password");
    command.flags().String("name", "n", "", "Name for the context to save credentials to");
    // Names the context to write; as a local flag it hides the root's
    // --context, so logging in never switches the context override.
    command.flags().String("context", "", "", "Context name (alias for --name)").markHidden();
  });
  command->run = runLogin;
  return command;
}

}  // namespace cmd
