#include "api/client.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "api/client_internal.h"
#include "api/transport.h"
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

}  // namespace

std::string normalizeBaseURL(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  std::string out(url);
  if (!out.ends_with(kAPISuffix)) out += kAPISuffix;
  return out;
}

namespace {

std::string lowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Every name of this machine's loopback interface reaches the same server.
bool isLoopbackHost(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]" || host == "::1") return true;
  if (host == "[0:0:0:0:0:0:0:1]") return true;
  // 127.0.0.0/8 in dotted form.
  if (!host.starts_with("127.")) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (!std::isdigit(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return dots == 3;
}

}  // namespace

std::string ServerAddress(std::string_view url) {
  std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(url);
  std::string scheme = lowerASCII(url.substr(0, schemeEnd));
  std::string_view rest = url.substr(schemeEnd + 3);
  std::size_t pathStart = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, pathStart);
  std::string_view path = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
  // Who signs in is the credential's business, not the server's name.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  std::size_t colon = authority.rfind(':');
  std::size_t bracket = authority.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  std::string hostName = lowerASCII(host);
  while (hostName.ends_with('.') && hostName.size() > 1) hostName.pop_back();  // "example.com." is example.com
  if (isLoopbackHost(hostName)) hostName = "loopback";
  std::string portText(port);
  if (!portText.empty()) {
    std::size_t digit = portText.find_first_not_of('0');
    portText = digit == std::string::npos ? "0" : portText.substr(digit);  // ":080" is port 80
  }
  if (portText.empty()) portText = scheme == "https" ? "443" : scheme == "http" ? "80" : "";
  std::string pathText(path);
  while (pathText.ends_with('/')) pathText.pop_back();
  return scheme + "://" + hostName + ":" + portText + pathText;
}

struct Client::ClockRecord {
  std::mutex mu;
  std::optional<ServiceClock> latest;
};

Client NewClient(std::string_view baseURL, std::string_view token, std::string credentialError) {
  Client client;
  client.clock_ = std::make_shared<Client::ClockRecord>();
  client.baseURL_ = normalizeBaseURL(baseURL);
  client.token_ = std::string(token);
  if (!credentialError.empty()) {
    client.credentialError_ = std::move(credentialError);
  } else if (text::HasControlByte(client.token_)) {
    client.credentialError_ = "invalid credential: it contains a control character";
  }
  return client;
}

void RequestDeadline::Set(std::chrono::steady_clock::time_point at) {
  atNanos_ = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

void RequestDeadline::Close() { closed_ = true; }

std::optional<long> RequestDeadline::Remaining() const {
  if (closed_) return 0;
  std::int64_t at = atNanos_;
  if (at == INT64_MAX) return std::nullopt;
  std::int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  return static_cast<long>((at - now) / 1'000'000);
}

Client Client::WithDeadline(std::shared_ptr<const RequestDeadline> deadline) const {
  Client copy = *this;
  copy.deadline_ = std::move(deadline);
  return copy;
}

namespace {

util::Status keepWithin(const RequestDeadline* deadline, transport::Request& request) {
  if (deadline == nullptr) return {};
  // Requests already under way when the deadline closes are abandoned too.
  request.cancel = deadline->closedFlag();
  auto left = deadline->Remaining();
  if (!left) return {};
  if (*left <= 0) return util::fail("request not sent: out of time");
  if (request.timeoutMs == 0 || request.timeoutMs > *left) request.timeoutMs = *left;
  return {};
}

}  // namespace

util::Status Client::keepToDeadline(transport::Request& request) const { return keepWithin(deadline_.get(), request); }

Client Client::WithAuditChannel(std::string channel) const {
  Client copy = *this;
  copy.auditChannel_ = std::move(channel);
  return copy;
}

namespace {

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds since the epoch.
std::optional<std::int64_t> parseHTTPDate(const std::string& text) {
  std::tm tm{};
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return static_cast<std::int64_t>(::timegm(&tm));
}

}  // namespace

std::optional<Client::ServiceClock> Client::LastServiceClock() const {
  if (!clock_) return std::nullopt;
  std::lock_guard lock(clock_->mu);
  return clock_->latest;
}

util::Result<Client::Response> Client::doRequest(std::string_view method, const util::Result<std::string>& path,
                                                 const std::string* jsonBody) const {
  auto response =
      sendRequest({baseURL_, token_, auditChannel_, credentialError_, false, deadline_.get()}, method, path, jsonBody);
  if (response && clock_ && !response->date.empty()) {
    if (auto seconds = parseHTTPDate(response->date)) {
      std::lock_guard lock(clock_->mu);
      clock_->latest = ServiceClock{*seconds, std::chrono::steady_clock::now()};
    }
  }
  return response;
}

util::Result<Client::Response> sendRequest(const RequestSender& client, std::string_view method,
                                           const util::Result<std::string>& path, const std::string* jsonBody) {
  if (!path) return util::wrap("failed to create request", path.error());
  if (!client.credentialError.empty()) return util::fail(std::string(client.credentialError));
  transport::Request request;
  request.method = std::string(method);
  request.url = std::string(client.baseURL) + *path;
  if (transport::HasSpaceOrControl(request.url)) {
    return util::fail("failed to create request: invalid URL: it contains a space or a control character");
  }
  if (text::HasControlByte(client.auditChannel)) {
    return util::fail("failed to create request: invalid channel label: it contains a control character");
  }
  request.body = jsonBody;
  request.timeoutMs = kAPITimeoutMs;
  if (auto within = keepWithin(client.deadline, request); !within) return std::unexpected(within.error());
  request.keepStatusOnBodyFailure = true;
  request.maxBodyBytes = client.longList ? kMaxListReplyBytes : kMaxReplyBytes;
  if (client.longList) request.expansionCheckFrom = kMaxReplyBytes;
  request.headers.push_back("Content-Type: application/json");
  if (!client.token.empty()) request.headers.push_back(fmt::format("Authorization: Bearer {}", client.token));
  if (!client.auditChannel.empty()) request.headers.push_back(fmt::format("X-QV-Channel: {}", client.auditChannel));
  auto response = transport::Perform(request);
  if (!response) return std::unexpected(response.error());
  return Client::Response{response->status, std::move(response->body), std::move(response->bodyError),
                          std::move(response->date)};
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
      if (!said.empty()) {
        return util::failHTTP(int(response.status), "API error: " + text::Truncate(said, kMaxErrorMessageBytes));
      }
    }
  }
  // Redirects are not followed on API calls and count as failures too.
  return util::failHTTP(int(response.status), fmt::format("API error: status {}", response.status));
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
  if (response->status != 200) {
    return util::failHTTP(int(response->status), fmt::format("status {}", response->status));
  }
  return {};
}

util::Result<LoginResponse> Client::Login(std::string_view username, std::string_view password) const {
  return call<LoginResponse>("POST", "/auth/v2/login", LoginRequest{std::string(username), std::string(password)});
}

}  // namespace api
