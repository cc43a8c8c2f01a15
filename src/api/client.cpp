#include "api/client.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "api/client_internal.h"
#include "api/transport.h"
#include "text/terminal_safe.h"
#include "text/utf8.h"
#include "util/clean_path.h"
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

// The hosts the release before the last took for this machine's loopback
// interface, and spelled as one.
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

namespace {

struct serverParts {
  std::string scheme;
  std::string host;  // lower case, without a final dot; IPv6 in brackets
  std::string port;  // the default one written out
  std::string path;  // without dot segments, repeated or trailing slashes
};

std::optional<serverParts> splitServer(std::string_view url) {
  std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  serverParts parts;
  parts.scheme = lowerASCII(url.substr(0, schemeEnd));
  std::string_view rest = url.substr(schemeEnd + 3);
  std::size_t pathStart = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, pathStart);
  std::string_view path = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
  path = path.substr(0, path.find_first_of("?#"));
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
  parts.host = lowerASCII(host);
  while (parts.host.ends_with('.') && parts.host.size() > 1) parts.host.pop_back();  // "example.com." is example.com
  parts.port = std::string(port);
  if (!parts.port.empty()) {
    std::size_t digit = parts.port.find_first_not_of('0');
    parts.port = digit == std::string::npos ? "0" : parts.port.substr(digit);  // ":080" is port 80
  }
  if (parts.port.empty()) parts.port = parts.scheme == "https" ? "443" : parts.scheme == "http" ? "80" : "";
  // As the server reads it: dot segments resolved, empty ones dropped, and
  // the root written as nothing, as a base URL without a path has it.
  parts.path = util::CleanPath("/" + std::string(path));
  if (parts.path == "/") parts.path.clear();
  return parts;
}

// What a host name resolves to, each address in one spelling; every
// address of this machine (loopback, the unspecified address a connection
// to which reaches this machine, and those of its interfaces) as one.
std::set<std::string> hostAddresses(std::string host) {
  if (host.starts_with('[') && host.ends_with(']')) host = host.substr(1, host.size() - 2);
  std::set<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
  std::set<std::string> own;
  ifaddrs* interfaces = nullptr;
  auto spelled = [](const sockaddr* address) -> std::string {
    char text[INET6_ADDRSTRLEN] = {0};
    if (address->sa_family == AF_INET) {
      in_addr v4 = reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
      const std::uint32_t host = ntohl(v4.s_addr);
      if ((host >> 24) == 127 || host == 0) return "this machine";
      ::inet_ntop(AF_INET, &v4, text, sizeof text);
      return text;
    }
    if (address->sa_family != AF_INET6) return "";
    in6_addr v6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return "this machine";
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      sockaddr_in v4{};
      v4.sin_family = AF_INET;
      std::memcpy(&v4.sin_addr, &v6.s6_addr[12], 4);
      const std::uint32_t host = ntohl(v4.sin_addr.s_addr);
      if ((host >> 24) == 127 || host == 0) return "this machine";
      ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
      return text;
    }
    ::inet_ntop(AF_INET6, &v6, text, sizeof text);
    return text;
  };
  if (::getifaddrs(&interfaces) == 0) {
    for (ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
      if (i->ifa_addr != nullptr) own.insert(spelled(i->ifa_addr));
    }
    ::freeifaddrs(interfaces);
  }
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    std::string address = spelled(a->ai_addr);
    if (address.empty()) continue;
    out.insert(own.contains(address) ? "this machine" : address);
  }
  ::freeaddrinfo(found);
  return out;
}

}  // namespace

std::string ServerAddress(std::string_view url) {
  auto parts = splitServer(url);
  if (!parts) return std::string(url);
  std::string hostName = parts->host;
  if (isLoopbackHost(hostName)) hostName = "loopback";
  return parts->scheme + "://" + hostName + ":" + parts->port + parts->path;
}

namespace {

constexpr std::string_view kThisMachine = "this machine";

// The host as inet_aton reads a numeric IPv4 address (1 to 4 parts, each
// decimal, octal after a 0 or hexadecimal after 0x), as every resolver this
// program meets reads it; nothing for a name. Whitespace, which inet_aton
// would stop at and take the rest for, makes a name.
std::optional<in_addr> numericIPv4(const std::string& host) {
  if (host.empty() || host.find_first_not_of("0123456789abcdefxABCDEFX.") != std::string::npos) return std::nullopt;
  in_addr address{};
  if (::inet_aton(host.c_str(), &address) == 0) return std::nullopt;
  return address;
}

// Only 127.0.0.1 and 0.0.0.0 name one address whatever runs on this
// machine: a server may listen on any other loopback address alone, so
// 127.0.0.2 and 127.0.0.3 may be two servers on one port.
bool thisMachineIPv4(in_addr address) {
  const std::uint32_t value = ntohl(address.s_addr);
  return value == INADDR_LOOPBACK || value == INADDR_ANY;
}

std::string spelledIPv4(in_addr address) {
  char text[INET_ADDRSTRLEN] = {0};
  ::inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// A bracketed IPv6 host in one spelling ("[2001:db8::1]"), an IPv4-mapped
// one as its IPv4 address; nothing when it is not one.
std::optional<std::string> numericIPv6(const std::string& host) {
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return std::nullopt;
  std::string inner = host.substr(1, host.size() - 2);
  // A zone ("%25eth0" in a URL) names the link, not the address: kept.
  std::string zone;
  if (std::size_t percent = inner.find('%'); percent != std::string::npos) {
    zone = inner.substr(percent);
    inner.resize(percent);
  }
  in6_addr address{};
  if (::inet_pton(AF_INET6, inner.c_str(), &address) != 1) return std::nullopt;
  if (IN6_IS_ADDR_LOOPBACK(&address) || IN6_IS_ADDR_UNSPECIFIED(&address)) return std::string(kThisMachine);
  if (IN6_IS_ADDR_V4MAPPED(&address)) {
    in_addr v4{};
    std::memcpy(&v4, &address.s6_addr[12], 4);
    return thisMachineIPv4(v4) ? std::string(kThisMachine) : spelledIPv4(v4);
  }
  char text[INET6_ADDRSTRLEN] = {0};
  ::inet_ntop(AF_INET6, &address, text, sizeof text);
  return "[" + std::string(text) + zone + "]";
}

// This machine's own name, as the system holds it: no lookup gives it.
std::string ownHostName() {
  char name[256] = {0};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  std::string own = lowerASCII(name);
  while (own.ends_with('.')) own.pop_back();
  return own;
}

// The host part of a server's identity, from the host as written alone. A
// name under ".localhost" is a name of its own: a front on this machine may
// answer each such name as another server.
std::string identityHost(const std::string& host) {
  if (auto v6 = numericIPv6(host)) return *v6;
  if (auto v4 = numericIPv4(host)) return thisMachineIPv4(*v4) ? std::string(kThisMachine) : spelledIPv4(*v4);
  if (host == "localhost") return std::string(kThisMachine);
  if (const std::string own = ownHostName(); !own.empty() && host == own) return std::string(kThisMachine);
  return host;
}

}  // namespace

std::string ServerIdentity(std::string_view url) {
  auto parts = splitServer(url);
  if (!parts) return std::string(url);
  return parts->scheme + "://" + identityHost(parts->host) + ":" + parts->port + parts->path;
}

std::vector<std::string> FormerServerIdentities(std::string_view url) {
  std::vector<std::string> keys;
  auto parts = splitServer(url);
  if (!parts) return keys;
  auto add = [&](std::string_view host) {
    std::string key = parts->scheme + "://" + std::string(host) + ":" + parts->port + parts->path;
    if (std::ranges::find(keys, key) == keys.end()) keys.push_back(std::move(key));
  };
  // The last release took "this machine" for any address of it, else the
  // lowest address of the answer of the moment, else the name itself: any
  // address of today's answer may have been the lowest of an earlier one.
  std::set<std::string> addresses = hostAddresses(parts->host);
  if (addresses.contains(std::string(kThisMachine))) {
    add(kThisMachine);
  } else {
    for (const std::string& address : addresses) add(address);
  }
  add(parts->host);
  return keys;
}

bool SameServer(std::string_view a, std::string_view b) {
  if (ServerIdentity(a) == ServerIdentity(b)) return true;
  auto first = splitServer(a);
  auto second = splitServer(b);
  if (!first || !second) return false;
  if (first->scheme != second->scheme || first->port != second->port || first->path != second->path) return false;
  std::set<std::string> one = hostAddresses(first->host);
  std::set<std::string> other = hostAddresses(second->host);
  return std::ranges::any_of(one, [&](const std::string& address) { return other.contains(address); });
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

std::optional<Client::ServiceClock> Client::LastServiceClock() const {
  if (!clock_) return std::nullopt;
  std::lock_guard lock(clock_->mu);
  return clock_->latest;
}

util::Result<Client::Response> Client::doRequest(std::string_view method, const util::Result<std::string>& path,
                                                 const std::string* jsonBody) const {
  auto response =
      sendRequest({baseURL_, token_, auditChannel_, credentialError_, false, deadline_.get()}, method, path, jsonBody);
  if (response) noteServiceClock(response->date);
  return response;
}

void Client::noteServiceClock(const std::string& date) const {
  if (!clock_ || date.empty()) return;
  if (auto time = Time::ParseHTTPDate(date)) {
    std::lock_guard lock(clock_->mu);
    clock_->latest = ServiceClock{time->utcSeconds().time_since_epoch().count(), std::chrono::steady_clock::now()};
  }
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


util::Result<Time> Client::ServiceTime() const {
  transport::Request request;
  request.method = "GET";
  request.url = baseURL_ + "/health";
  request.timeoutMs = kHealthTimeoutMs;
  request.keepStatusOnBodyFailure = true;
  request.maxBodyBytes = kMaxErrorMessageBytes;
  auto response = transport::Perform(request);
  if (!response) return std::unexpected(response.error());
  auto time = Time::ParseHTTPDate(response->date);
  if (!time) {
    return util::fail(response->date.empty() ? "the service's reply has no date" : "the service's date is unreadable");
  }
  // A valid date far from any clock would date whatever is measured by it
  // as far off.
  const std::int64_t offsetSeconds = Time::Now().secondsUntil(*time);
  if (offsetSeconds < -kMaxClockOffsetMillis / 1000 || offsetSeconds > kMaxClockOffsetMillis / 1000) {
    return util::fail("the service's date is more than a year from this machine's clock");
  }
  return *time;
}

util::Result<LoginResponse> Client::Login(std::string_view username, std::string_view password) const {
  return call<LoginResponse>("POST", "/auth/v2/login", LoginRequest{std::string(username), std::string(password)});
}

}  // namespace api
