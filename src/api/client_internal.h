// What endpoint files need to implement api::Client operations: the request
// templates, path segments and query strings. Include from .cpp files only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/client.h"
#include "api/wire.h"
#include "util/result.h"

namespace api {

// The largest reply body the client reads, counted after decoding a
// compressed one. No reply of the service comes near it; a larger one (or a
// compression bomb) is refused rather than allowed to take the memory.
inline constexpr std::size_t kMaxReplyBytes = 64u << 20;
// The largest list reply read record by record: over a million tasks. Past
// kMaxReplyBytes such a reply must not be a compression bomb either (see
// transport::kMaxBodyExpansion).
inline constexpr std::size_t kMaxListReplyBytes = std::size_t{1} << 30;

// What an API request carries of the client that sends it, and whether its
// reply is a list decoded record by record (`longList`): such a list may be
// larger than any other reply, since it never sits in memory as a whole
// document next to its records.
struct RequestSender {
  std::string_view baseURL;
  std::string_view token;
  std::string_view auditChannel;
  std::string_view credentialError;
  bool longList = false;
  const RequestDeadline* deadline = nullptr;
};

// Client::doRequest for any sender.
util::Result<Client::Response> sendRequest(const RequestSender& client, std::string_view method,
                                           const util::Result<std::string>& path, const std::string* jsonBody);

// One identifier or name as a single path segment: unreserved characters
// (letters, digits, "-", ".", "_", "~") kept, everything else percent-encoded,
// "/" included. An empty value, "." and ".." are refused, since each would
// address another endpoint.
util::Result<std::string> pathSegment(std::string_view value);

// Fills each "{}" of the pattern with the next value as one path segment.
util::Result<std::string> formatPath(std::string_view pattern, std::initializer_list<std::string_view> segments);

template <typename... Segments>
util::Result<std::string> requestPath(std::string_view pattern, const Segments&... segments) {
  return formatPath(pattern, {std::string_view(segments)...});
}

// A value encoded as a query component: space as "+", unreserved characters
// kept, everything else percent-encoded.
std::string queryEscape(std::string_view value);

// Query parameters in the order added; str() gives "" when there are none,
// else "?k=v&k=v".
class Query {
 public:
  Query& add(std::string_view key, std::string_view value);
  Query& add(std::string_view key, const std::string& value) { return add(key, std::string_view(value)); }
  Query& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
  Query& add(std::string_view key, std::int64_t value);
  Query& add(std::string_view key, int value) { return add(key, std::int64_t{value}); }
  Query& add(std::string_view key, bool value) { return add(key, std::string_view(value ? "true" : "false")); }
  bool empty() const { return parts_.empty(); }
  std::string str() const;

 private:
  std::vector<std::string> parts_;
};

// Appends a query to a path that may have failed to build:
// withQuery(requestPath("/boards/{}/tasks", id), Query().add("page", page)).
inline util::Result<std::string> withQuery(util::Result<std::string> path, const Query& query) {
  if (path) *path += query.str();
  return path;
}

template <typename Body>
util::Result<std::string> Client::marshalBody(const Body& body) {
  auto text = wire::toText(body);
  if (!text) return util::wrap("failed to marshal request body", text.error());
  return text;
}

template <typename T>
util::Status Client::handleResponse(const Response& response, T* result) const {
  if (auto status = handleResponse(response); !status) return status;
  if (result == nullptr) return {};
  if (auto decoded = wire::fromText(response.body, *result); !decoded) {
    return util::wrap("failed to unmarshal response", decoded.error());
  }
  return {};
}

template <typename T>
util::Result<T> Client::call(std::string_view method, const util::Result<std::string>& path) const {
  auto response = doRequest(method, path);
  if (!response) return std::unexpected(response.error());
  T result{};
  if (auto status = handleResponse(*response, &result); !status) return std::unexpected(status.error());
  return result;
}

template <typename T, typename Kept>
util::Result<std::vector<Kept>> Client::callList(std::string_view method, const util::Result<std::string>& path,
                                                 std::string_view key, Kept (*keep)(T&&)) const {
  auto response = sendRequest({baseURL_, token_, auditChannel_, credentialError_, true}, method, path, nullptr);
  if (!response) return std::unexpected(response.error());
  noteServiceClock(response->date);
  if (auto status = handleResponse(*response); !status) return std::unexpected(status.error());
  std::vector<Kept> items;
  if (auto decoded = wire::listFromText<T, Kept>(response->body, key, items, keep); !decoded) {
    return util::wrap("failed to unmarshal response", decoded.error());
  }
  return items;
}

template <typename T, typename Body>
util::Result<T> Client::call(std::string_view method, const util::Result<std::string>& path,
                             const Body& body) const {
  auto text = marshalBody(body);
  if (!text) return std::unexpected(text.error());
  auto response = doRequest(method, path, &*text);
  if (!response) return std::unexpected(response.error());
  T result{};
  if (auto status = handleResponse(*response, &result); !status) return std::unexpected(status.error());
  return result;
}

template <typename Body>
util::Status Client::callNoResult(std::string_view method, const util::Result<std::string>& path,
                                  const Body& body) const {
  auto text = marshalBody(body);
  if (!text) return std::unexpected(text.error());
  auto response = doRequest(method, path, &*text);
  if (!response) return std::unexpected(response.error());
  return handleResponse(*response);
}

}  // namespace api
