// api::Client: the program's one way to the service's REST API.
//
// How an endpoint is added (every endpoint file follows this pattern):
//
//  1. Records live in their own light header (api/task.h, api/board.h, ...):
//     plain structs of std::string, std::int64_t, double, bool, api::Time,
//     api::JsonValue, std::vector, std::optional and other records, plus the
//     declarations `void encode(wire::Writer&, const R&);` (requests) and
//     `void decode(wire::Reader&, R&);` (replies), with `namespace api::wire
//     { class Writer; class Reader; }` forward-declared. client.h includes
//     those headers.
//  2. The operation is declared in its section of Client below and defined in
//     the component's .cpp (api/tasks.cpp, ...), which includes
//     "api/client_internal.h" (and so "api/wire.h") and is one line per call:
//
//       util::Result<Task> Client::GetTask(std::string_view id) const {
//         return call<Task>("GET", requestPath("/todolist/{}", id));
//       }
//       util::Result<Task> Client::UpdateTask(std::string_view id, const UpdateTaskRequest& req) const {
//         return call<Task>("POST", requestPath("/todolist/{}", id), req);
//       }
//       util::Status Client::DeleteTask(std::string_view id) const {
//         return callNoResult("DELETE", requestPath("/todolist/{}", id));
//       }
//       ... call<R>("GET", withQuery(requestPath("/boards/{}/tasks", id), Query().add("page", n))) ...
//       ... call<R>("GET", "/todolist/paginated" + Query().add("search", text).str()) ...
//
//     Every identifier goes into the path through requestPath (one encoded
//     segment per "{}", "." and ".." refused) and every query value through
//     api::Query (query-component encoding, keys in the order added). The
//     errors returned are exactly the client's: pass them on unwrapped unless
//     the operation's own text wraps them.
//  3. An operation that must look at the status itself (a 204 meaning "none")
//     uses doRequest and handleResponse directly, as call does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.h"

namespace api {

// The body of a failure reply.
struct ErrorResponse {
  std::string error;
  std::string message;
};

struct LoginRequest {
  std::string username;
  std::string password;
};

struct LoginResponse {
  std::string accessToken;
  std::string refreshToken;
};

namespace wire {
class Writer;
class Reader;
}  // namespace wire

void decode(wire::Reader& r, ErrorResponse& e);
void encode(wire::Writer& w, const LoginRequest& r);
void decode(wire::Reader& r, LoginResponse& l);

// The channel label sent with every API call unless a caller picks another.
inline constexpr std::string_view kDefaultAuditChannel = "cli:qv-cli";

class Client {
 public:
  // ---- Core -------------------------------------------------------------

  // Always ends in "/api/v1".
  const std::string& BaseURL() const { return baseURL_; }
  const std::string& AuditChannel() const { return auditChannel_; }
  // The same client (URL, credential) sending another channel label.
  Client WithAuditChannel(std::string channel) const;

  // GET {base}/health with no headers of ours and a 2-second limit.
  util::Status HealthCheck() const;
  util::Result<LoginResponse> Login(std::string_view username, std::string_view password) const;

  // ---- Tasks, notes, comments, entities ----------------------------------
  // (endpoint declarations go here)

  // ---- File resources ----------------------------------------------------
  // (endpoint declarations go here)

  // ---- Boards ------------------------------------------------------------
  // (endpoint declarations go here)

  // ---- Finance -----------------------------------------------------------
  // (endpoint declarations go here)

  // ---- Saved queries -----------------------------------------------------
  // (endpoint declarations go here)

  // ---- Agent layer and projects ------------------------------------------
  // (endpoint declarations go here)

  // ---- Daemons and workspace sessions ------------------------------------
  // (endpoint declarations go here)

  // ---- Request machinery (defined in client.cpp and client_internal.h) ----

  // A reply read whole.
  struct Response {
    long status = 0;
    std::string body;
  };

  // Sends one API request: base URL + path (which starts with "/" and may
  // carry a query), the JSON body when given, and the headers every API call
  // carries. Transport failures come back as the transport reports them.
  util::Result<Response> doRequest(std::string_view method, const util::Result<std::string>& path,
                                   const std::string* jsonBody = nullptr) const;

  // Turns a non-2xx reply into "API error: ..." and decodes a 2xx reply into
  // *result when given ("failed to unmarshal response: ...").
  template <typename T>
  util::Status handleResponse(const Response& response, T* result) const;
  util::Status handleResponse(const Response& response) const;

  // doRequest + handleResponse; the body, when given, is any wire record.
  template <typename T>
  util::Result<T> call(std::string_view method, const util::Result<std::string>& path) const;
  template <typename T, typename Body>
  util::Result<T> call(std::string_view method, const util::Result<std::string>& path, const Body& body) const;
  util::Status callNoResult(std::string_view method, const util::Result<std::string>& path) const;
  template <typename Body>
  util::Status callNoResult(std::string_view method, const util::Result<std::string>& path, const Body& body) const;

  // A request body as JSON text ("failed to marshal request body: ...").
  template <typename Body>
  static util::Result<std::string> marshalBody(const Body& body);

 private:
  friend Client NewClient(std::string_view baseURL, std::string_view token);
  Client() = default;

  std::string baseURL_;
  std::string token_;
  std::string auditChannel_{kDefaultAuditChannel};
  // Set when the credential cannot be sent (a control character in it):
  // every request then fails with it before anything leaves the process.
  std::string credentialError_;
};

// Builds a client for the URL and credential; unless --context was given,
// QV_API_URL, QV_TOKEN_FILE and QV_AUTH_TOKEN take precedence over them.
// Never fails: a credential that cannot be used fails each request instead.
Client NewClient(std::string_view baseURL, std::string_view token);

// The base URL a client uses for a server address: trailing slashes removed,
// "/api/v1" appended unless already there.
std::string normalizeBaseURL(std::string_view url);

}  // namespace api
