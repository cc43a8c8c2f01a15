#include "api/client.h"

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "api/client_internal.h"
#include "api/transport.h"
#include "config/context_override.h"
#include "fileio/read_file.h"
#include "text/terminal_safe.h"
#include "text/utf8.h"
#include "util/quote.h"

namespace api {
namespace {

constexpr std::string_view kAPISuffix = "/api/v1";
constexpr long kAPITimeoutMs = 30'000;
constexpr long kHealthTimeoutMs = 2'000;
// A service error message longer than this is cut (with "..."): it ends up
// on the user's screen, twice.
constexpr std::size_t kMaxErrorMessageBytes = 4096;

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

std::string normalizeBaseURL(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  std::string out(url);
  if (!out.ends_with(kAPISuffix)) out += kAPISuffix;
  return out;
}

Client NewClient(std::string_view baseURL, std::string_view token) {
  std::string url(baseURL);
  std::string credential(token);
  std::string tokenFileError;
  if (!config::IsExplicitContext()) {
    if (auto envURL = envValue("QV_API_URL"); !envURL.empty()) url = envURL;
    if (auto tokenFile = envValue("QV_TOKEN_FILE"); !tokenFile.empty()) {
      auto fromFile = readTokenFile(tokenFile);
      if (fromFile) {
        credential = *fromFile;
      } else if (auto sessionToken = envValue("QV_AUTH_TOKEN"); !sessionToken.empty()) {
        // The session's own token rather than the user's stored credential.
        credential = sessionToken;
      } else {
        // A process handed a session's token file must act as that session:
        // quietly using the user's own, broader credential instead would
        // let it do what the session may not.
        tokenFileError = fromFile.error().message;
      }
    } else if (auto sessionToken = envValue("QV_AUTH_TOKEN"); !sessionToken.empty()) {
      credential = sessionToken;
    }
  }
  Client client;
  client.baseURL_ = normalizeBaseURL(url);
  client.token_ = std::move(credential);
  if (!tokenFileError.empty()) {
    client.credentialError_ = std::move(tokenFileError);
  } else if (text::HasControlByte(client.token_)) {
    client.credentialError_ = "invalid credential: it contains a control character";
  }
  return client;
}

Client Client::WithAuditChannel(std::string channel) const {
  Client copy = *this;
  copy.auditChannel_ = std::move(channel);
  return copy;
}

util::Result<Client::Response> Client::doRequest(std::string_view method, const util::Result<std::string>& path,
                                                 const std::string* jsonBody) const {
  if (!path) return util::wrap("failed to create request", path.error());
  if (!credentialError_.empty()) return util::fail(credentialError_);
  transport::Request request;
  request.method = std::string(method);
  request.url = baseURL_ + *path;
  if (text::HasControlByte(request.url) || request.url.find(' ') != std::string::npos) {
    return util::fail("failed to create request: invalid URL: it contains a space or a control character");
  }
  if (text::HasControlByte(auditChannel_)) {
    return util::fail("failed to create request: invalid channel label: it contains a control character");
  }
  request.body = jsonBody;
  request.timeoutMs = kAPITimeoutMs;
  request.keepStatusOnBodyFailure = true;
  request.maxBodyBytes = kMaxReplyBytes;
  request.headers.push_back("Content-Type: application/json");
  if (!token_.empty()) request.headers.push_back("Authorization: Bearer " + token_);
  if (!auditChannel_.empty()) request.headers.push_back("X-QV-Channel: " + auditChannel_);
  auto response = transport::Perform(request);
  if (!response) return std::unexpected(response.error());
  return Response{response->status, std::move(response->body), std::move(response->bodyError)};
}

void decode(wire::Reader& r, ErrorResponse& e) {
  r.field("error", e.error);
  r.field("message", e.message);
}

void encode(wire::Writer& w, const LoginRequest& r) {
  w.field("username", r.username);
  w.field("password", r.password);
}

void decode(wire::Reader& r, LoginResponse& l) {
  r.field("accessToken", l.accessToken);
  r.field("refreshToken", l.refreshToken);
}

util::Status Client::handleResponse(const Response& response) const {
  if (!response.bodyError.empty()) return util::fail("failed to read response body: " + response.bodyError);
  if (response.status >= 200 && response.status < 300) return {};
  if (response.status >= 400) {
    ErrorResponse error;
    if (wire::fromText(response.body, error)) {
      const std::string& said = !error.message.empty() ? error.message : error.error;
      if (!said.empty()) return util::fail("API error: " + text::Truncate(said, kMaxErrorMessageBytes));
    }
  }
  // Redirects are not followed on API calls and count as failures too.
  return util::fail(fmt::format("API error: status {}", response.status));
}

util::Status Client::callNoResult(std::string_view method, const util::Result<std::string>& path) const {
  auto response = doRequest(method, path);
  if (!response) return std::unexpected(response.error());
  return handleResponse(*response);
}

util::Status Client::HealthCheck() const {
  transport::Request request;
  request.method = "GET";
  request.url = baseURL_ + "/health";
  request.timeoutMs = kHealthTimeoutMs;
  // Only the status counts; the body is never read.
  request.keepStatusOnBodyFailure = true;
  auto response = transport::Perform(request);
  if (!response) return std::unexpected(response.error());
  if (response->status != 200) return util::fail(fmt::format("status {}", response->status));
  return {};
}

util::Result<LoginResponse> Client::Login(std::string_view username, std::string_view password) const {
  return call<LoginResponse>("POST", "/auth/v2/login", LoginRequest{std::string(username), std::string(password)});
}

}  // namespace api
