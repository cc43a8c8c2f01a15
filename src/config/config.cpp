/*
 * Holds the named contexts of the configuration file and derives the connection a run uses from
 * them, the --context choice and the environment values. GetCurrentContext underlies the URL and
 * token getters: it copies the stored current context (or "default") and lays the environment over
 * it unless a context was chosen explicitly. ResolveEffective repeats that layering and also
 * records where the URL and credential came from. Contexts are kept in insertion order, and
 * lookups are linear by exact name.
 */
#include "config/config.h"

#include <algorithm>

#include <fmt/format.h>

#include "util/quote.h"

namespace config {
namespace {

void applyEnvironment(Context& context, const Environment& env) {
  if (!env.apiURL.empty()) context.api_url = env.apiURL;
  if (!env.apiKey.empty()) context.api_key = env.apiKey;
  if (!env.token.empty()) context.token = env.token;
}

}  // namespace

Context Config::GetCurrentContext(const Selection& selection) const {
  std::string name = current_context.empty() ? "default" : current_context;
  if (const Context* stored = GetContext(name)) {
    Context copy = *stored;
    if (!selection.explicitContext()) applyEnvironment(copy, selection.env);
    return copy;
  }
  // With no stored context the environment applies even under --context, so a name that does not
  // exist still picks up the environment's URL.
  Context fresh;
  fresh.api_url = std::string(kDefaultAPIURL);
  applyEnvironment(fresh, selection.env);
  return fresh;
}

std::vector<std::string> Config::GetContextNames() const {
  std::vector<std::string> names;
  names.reserve(contexts.size());
  for (const auto& named : contexts) names.push_back(named.name);
  // Names come back sorted, whatever order the contexts are stored in.
  std::sort(names.begin(), names.end());
  return names;
}

Context* Config::GetContext(std::string_view name) {
  for (auto& named : contexts) {
    if (named.name == name) return &named.context;
  }
  return nullptr;
}

const Context* Config::GetContext(std::string_view name) const {
  for (const auto& named : contexts) {
    if (named.name == name) return &named.context;
  }
  return nullptr;
}

void Config::SetContext(std::string_view name, const Context& context) {
  if (Context* stored = GetContext(name)) {
    *stored = context;
    return;
  }
  // A new name is appended, leaving the existing contexts in their order.
  contexts.push_back(NamedContext{std::string(name), context});
}

bool Config::UseContext(std::string_view name) {
  if (!GetContext(name)) return false;
  current_context = std::string(name);
  return true;
}

bool Config::DeleteContext(std::string_view name) {
  auto it = std::find_if(contexts.begin(), contexts.end(), [&](const NamedContext& n) { return n.name == name; });
  if (it == contexts.end()) return false;
  contexts.erase(it);
  // Deleting the current context moves the selection to the first remaining one, or leaves it
  // empty when none are left.
  if (current_context == name) current_context = contexts.empty() ? "" : contexts.front().name;
  return true;
}

util::Status Config::RenameContext(std::string_view oldName, std::string_view newName) {
  // The target name is checked first, so renaming a context to its own name fails as already
  // existing.
  if (GetContext(newName)) return util::fail(fmt::format("context {} already exists", util::quote(newName)));
  auto it =
      std::find_if(contexts.begin(), contexts.end(), [&](const NamedContext& n) { return n.name == oldName; });
  if (it == contexts.end()) return util::fail(fmt::format("context {} not found", util::quote(oldName)));
  it->name = std::string(newName);
  if (current_context == oldName) current_context = std::string(newName);
  return {};
}

std::string Config::GetAPIURL(const Selection& selection) const {
  Context current = GetCurrentContext(selection);
  // An empty stored URL still yields the default URL.
  return current.api_url.empty() ? std::string(kDefaultAPIURL) : current.api_url;
}

std::string Config::GetAuthToken(const Selection& selection) const {
  return GetCurrentContext(selection).credential();
}

bool Config::IsLoggedIn(const Selection& selection) const { return !GetAuthToken(selection).empty(); }

bool Config::IsUsingAPIKey(const Selection& selection) const {
  return !GetCurrentContext(selection).api_key.empty();
}

Effective Config::ResolveEffective(const Selection& selection) const {
  Effective out;
  out.apiURL = GetAPIURL(selection);
  out.credential = GetAuthToken(selection);
  out.urlSource = "config";
  out.credentialSource = out.credential.empty() ? "none" : "config";
  // Under --context the sources report flag-context and the environment is not applied here;
  // credentialSource stays "none" when there is no token.
  if (selection.explicitContext()) {
    out.urlSource = "flag-context";
    if (!out.credential.empty()) out.credentialSource = "flag-context";
    return out;
  }
  if (!selection.env.apiURL.empty()) {
    out.apiURL = selection.env.apiURL;
    out.urlSource = "env";
  }
  if (!selection.env.authToken.empty()) {
    out.credential = selection.env.authToken;
    out.credentialSource = "env";
  }
  return out;
}

Connection ResolveConnection(const Config& config, const Selection& selection) {
  return ResolveConnection(config.GetAPIURL(selection), config.GetAuthToken(selection), selection);
}

}  // namespace config
