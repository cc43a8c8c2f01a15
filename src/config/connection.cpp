#include "config/connection.h"

#include <cstddef>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "fileio/read_file.h"
#include "util/quote.h"
#include "util/result.h"

namespace config {
namespace {

std::string envValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A token is a few hundred bytes; anything past this is not one.
constexpr std::size_t kMaxTokenFileBytes = 64u << 10;

// The token file's content with one trailing line break (LF or CRLF)
// removed, or why it cannot serve as a token.
util::Result<std::string> readTokenFile(const std::string& path) {
  auto content = fileio::ReadRegularFile(path, kMaxTokenFileBytes);
  if (!content) {
    return util::fail(fmt::format("cannot read token file {}: {}", util::quote(path), content.error().reason));
  }
  std::string token = std::move(*content);
  if (token.ends_with("\r\n")) {
    token.resize(token.size() - 2);
  } else if (token.ends_with('\n')) {
    token.pop_back();
  }
  if (token.empty()) return util::fail(fmt::format("token file {} is empty", util::quote(path)));
  return token;
}

}  // namespace

Environment Environment::FromProcess() {
  return Environment{envValue("QV_CONTEXT"),    envValue("QV_API_URL"),    envValue("QV_API_KEY"),
                     envValue("QV_TOKEN"),      envValue("QV_AUTH_TOKEN"), envValue("QV_TOKEN_FILE")};
}

std::vector<std::string_view> Environment::CredentialsBeforeToken() const {
  std::vector<std::string_view> names;
  // QV_AUTH_TOKEN counts beside a token file too: it stands in whenever the
  // file cannot be read.
  for (const auto& [name, value] : {std::pair<std::string_view, const std::string*>{"QV_API_KEY", &apiKey},
                                    {"QV_TOKEN", &token},
                                    {"QV_TOKEN_FILE", &tokenFile},
                                    {"QV_AUTH_TOKEN", &authToken}}) {
    if (!value->empty()) names.push_back(name);
  }
  return names;
}

void Selection::SwitchTo(std::string name) {
  if (explicitContext()) {
    context = std::move(name);
  } else {
    env.context.clear();
  }
}

Connection ResolveConnection(std::string apiURL, std::string credential, const Selection& selection) {
  Connection out{std::move(apiURL), std::move(credential), {}};
  if (selection.explicitContext()) return out;
  const Environment& env = selection.env;
  if (!env.apiURL.empty()) out.apiURL = env.apiURL;
  if (!env.tokenFile.empty()) {
    auto fromFile = readTokenFile(env.tokenFile);
    if (fromFile) {
      out.credential = *fromFile;
    } else if (!env.authToken.empty()) {
      out.credential = env.authToken;
    } else {
      // A process handed a session's token file must act as that session:
      // quietly using the user's own, broader credential instead would
      // let it do what the session may not.
      out.credentialError = fromFile.error().message;
    }
  } else if (!env.authToken.empty()) {
    out.credential = env.authToken;
  }
  return out;
}

}  // namespace config
