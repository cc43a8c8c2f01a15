// The one place that decides which URL and credential a run uses: from the
// configuration file, a snapshot of the environment and the context the
// user chose (--context, or the terminal UI's context switch). Everything
// here works on values; only Environment::FromProcess looks at the process,
// and only the entry point calls it.
//
// Precedence, highest first:
//  - a context chosen explicitly (--context) is used as stored: the
//    variables below that replace single fields are ignored;
//  - QV_CONTEXT picks the current context otherwise;
//  - QV_API_URL, QV_API_KEY and QV_TOKEN replace the context's fields;
//  - for the client, QV_API_URL replaces the URL again, and the content of
//    QV_TOKEN_FILE, else QV_AUTH_TOKEN, replaces the credential (a session's
//    own token rather than the user's).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace config {

// The variables that choose or replace a connection, read once.
struct Environment {
  std::string context;    // QV_CONTEXT
  std::string apiURL;     // QV_API_URL
  std::string apiKey;     // QV_API_KEY
  std::string token;      // QV_TOKEN
  std::string authToken;  // QV_AUTH_TOKEN
  std::string tokenFile;  // QV_TOKEN_FILE

  static Environment FromProcess();

  // The variables set here (non-empty) that, in a run without --context,
  // put a credential of their own before a context's login token, in the
  // order above: QV_API_KEY, QV_TOKEN, QV_TOKEN_FILE, QV_AUTH_TOKEN. Names
  // only: what they hold is never shown.
  std::vector<std::string_view> CredentialsBeforeToken() const;
};

// How one run picks its connection.
struct Selection {
  // The context chosen explicitly; empty when none was.
  std::string context;
  Environment env;

  bool explicitContext() const { return !context.empty(); }
  // The context the run names: --context, else QV_CONTEXT; empty when the
  // file's current context stands.
  const std::string& namedContext() const { return explicitContext() ? context : env.context; }

  // The user picked `name` during the run (the terminal UI's context
  // switch). The pick is saved as the current context, so neither
  // --context nor QV_CONTEXT may pull the next load back to what they name;
  // a run started with --context keeps ignoring the variables that replace
  // single fields, one started without keeps applying them.
  void SwitchTo(std::string name);
};

// What a client is built from.
struct Connection {
  std::string apiURL;
  std::string credential;
  // Set when the session was handed a credential that cannot be used (an
  // unreadable token file and no session token): every request fails with
  // it rather than falling back to the user's own, broader credential.
  std::string credentialError;
};

// The client's view of a URL and credential taken from the configuration
// (or given, as login's empty credential): the session variables applied
// unless the context was chosen explicitly.
Connection ResolveConnection(std::string apiURL, std::string credential, const Selection& selection);

}  // namespace config
