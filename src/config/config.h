// The user's server connections as named contexts in ~/.config/qv/config.yaml,
// and the decision, for this process, of which URL and credential apply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/connection.h"
#include "util/result.h"

namespace config {

// Used wherever a context has no URL of its own.
inline constexpr std::string_view kDefaultAPIURL = "https://api.quorvane.com/api/v1";

// One server connection. When both are present, the API key is the
// credential used, not the token.
struct Context {
  std::string api_url;
  std::string token;
  std::string api_key;
  std::string user;

  // The credential a client of this context uses: the API key over the token.
  const std::string& credential() const { return api_key.empty() ? token : api_key; }

  friend bool operator==(const Context&, const Context&) = default;
};

struct NamedContext {
  std::string name;
  Context context;

  friend bool operator==(const NamedContext&, const NamedContext&) = default;
};

// The older single-server form of the file; read only to migrate it.
struct LegacyConfig {
  std::string api_url;
  std::string token;
  std::string api_key;
};

// What `whoami` reports: the values in effect and where each came from
// ("config", "env", "flag-context", or "none" for a missing credential).
struct Effective {
  std::string apiURL;
  std::string credential;
  std::string urlSource;
  std::string credentialSource;
};

// The whole file. Lookups by name are exact and take the first context of
// that name in file order. Nothing here saves: callers call Save.
struct Config {
  std::string current_context;
  std::vector<NamedContext> contexts;

  // A copy of the current context with the QV_API_URL, QV_API_KEY and
  // QV_TOKEN overrides applied (unless the context was chosen explicitly and
  // exists); a fresh one with the default URL when it does not exist.
  Context GetCurrentContext(const Selection& selection) const;
  // Every context's name, sorted by bytes.
  std::vector<std::string> GetContextNames() const;
  // The stored context: changing it changes the configuration.
  Context* GetContext(std::string_view name);
  const Context* GetContext(std::string_view name) const;
  // Replaces the context of that name in place, or appends it.
  void SetContext(std::string_view name, const Context& context);
  bool UseContext(std::string_view name);
  bool DeleteContext(std::string_view name);
  util::Status RenameContext(std::string_view oldName, std::string_view newName);

  std::string GetAPIURL(const Selection& selection) const;
  std::string GetAuthToken(const Selection& selection) const;
  bool IsLoggedIn(const Selection& selection) const;
  bool IsUsingAPIKey(const Selection& selection) const;
  Effective ResolveEffective(const Selection& selection) const;

  friend bool operator==(const Config&, const Config&) = default;
};

// What a client for the selection's current context is built from: its URL
// (the default when it has none) and its credential (the API key over the
// token), then the session variables as ResolveConnection applies them.
// Whether the context holds a credential at all is the caller's question.
Connection ResolveConnection(const Config& config, const Selection& selection);

// The configuration file (~/.config/qv/config.yaml; the folder is
// sys::ConfigDir()).
util::Result<std::string> ConfigPath();

// Reads the file anew; a missing file is an empty configuration whose
// current context is "default". Applies the selection's context, else its
// QV_CONTEXT, to the current context in memory (never to the file).
util::Result<Config> Load(const Selection& selection);

// Rewrites the whole file atomically (folder 0700, file 0600). A config.yaml
// that is a symlink stays one: its target is replaced.
util::Status Save(const Config& config);

}  // namespace config
