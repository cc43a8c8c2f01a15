// Daemons (/daemon) and workspace sessions (/workspace): registration, session
// start, status and output reports, and the renewal of a session's token.
#include "api/daemon.h"

#include <sstream>

#include <fmt/format.h>

#include "api/client_internal.h"
#include "api/transport.h"
#include "text/terminal_safe.h"
#include "text/utf8.h"

namespace api {
namespace {

constexpr long kRefreshTimeoutMs = 30'000;
// A failed refresh's reply is echoed into log lines; keep that short.
constexpr std::size_t kRefreshBodyExcerpt = 200;

// Bodies that are no record of the service's own, written with their keys in
// alphabetical order.
struct Registration {
  std::optional<std::vector<std::string>> capabilities;
  std::string machine_name;
};
struct StatusReport {
  std::string agent_terminal_id;
  std::string status;
};
struct BatchStatusReport {
  std::optional<std::vector<SessionStatusUpdate>> sessions;
};
struct OutputChunk {
  std::string data;
};
struct RefreshReply {
  std::string token;
};

void encode(wire::Writer& w, const Registration& r) {
  w.nullWhenUnset("capabilities", r.capabilities);
  w.field("machine_name", r.machine_name);
}
void encode(wire::Writer& w, const StatusReport& s) {
  w.omitEmpty("agent_terminal_id", s.agent_terminal_id);
  w.field("status", s.status);
}
void encode(wire::Writer& w, const BatchStatusReport& b) { w.nullWhenUnset("sessions", b.sessions); }
void encode(wire::Writer& w, const OutputChunk& o) { w.field("data", o.data); }
void decode(wire::Reader& r, RefreshReply& reply) { r.field("token", reply.token); }

// The start of a failure reply, safe to print on one line: cut to the excerpt
// length without splitting a UTF-8 sequence, control characters (C0, DEL and
// C1), bidirectional controls and the line and paragraph separators as spaces, and bytes that are no UTF-8 as U+FFFD, since an 8-bit
// terminal would take a stray 0x9B for the start of an escape sequence.
std::string bodyExcerpt(std::string_view body) {
  body = text::TruncateBytes(body, kRefreshBodyExcerpt);
  std::string out;
  out.reserve(body.size());
  while (!body.empty()) {
    text::Rune rune = text::DecodeRune(body);
    if (rune.size == 0) {
      out += "\xEF\xBF\xBD";
      rune.size = 1;
    } else if (text::IsControl(rune.value) || text::IsBidiControl(rune.value) ||
               text::IsLineOrParagraphSeparator(rune.value)) {
      out += ' ';
    } else {
      out.append(body.substr(0, rune.size));
    }
    body.remove_prefix(rune.size);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Reads the first JSON value of a success reply. The reply holds a credential,
// so no part of it may reach the error text.
util::Result<std::string> tokenFromReply(const std::string& body) {
  // An empty reply (a 204) carries no token, which the caller reports.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return std::string();
  std::string repaired;
  auto text = wire::prepareText(body, repaired);
  if (!text) return std::unexpected(text.error());
  wire::Json json;
  try {
    std::istringstream in{std::string(*text)};
    in >> json;
  } catch (const wire::Json::parse_error& e) {
    return util::fail(fmt::format("invalid JSON at byte {}", e.byte));
  } catch (const std::exception&) {
    // A number out of range, memory: still a reply that cannot be read.
    return util::fail("invalid JSON");
  }
  RefreshReply reply;
  if (auto decoded = wire::fromJson(std::move(json), reply); !decoded) return std::unexpected(decoded.error());
  return reply.token;
}

}  // namespace

void decode(wire::Reader& r, DaemonInfo& d) {
  r.field("id", d.id);
  r.field("owner_id", d.owner_id);
  r.field("group_id", d.group_id);
  r.field("group_permission", d.group_permission);
  r.field("machine_name", d.machine_name);
  r.field("machine_id", d.machine_id);
  r.field("client_type", d.client_type);
  r.field("alias", d.alias);
  r.field("platform", d.platform);
  r.field("status", d.status);
  r.field("last_heartbeat", d.last_heartbeat);
  r.field("capabilities", d.capabilities);
  r.field("created_at", d.created_at);
  r.field("updated_at", d.updated_at);
}

void encode(wire::Writer& w, const InitWorkspaceRequest& i) {
  w.field("task_id", i.task_id);
  w.field("daemon_id", i.daemon_id);
  w.omitEmpty("command", i.command);
  w.omitEmpty("prompt", i.prompt);
  w.omitEmpty("board_id", i.board_id);
  w.omitEmpty("project_id", i.project_id);
  w.omitEmpty("cwd", i.cwd);
  w.omitEmpty("agent_user_id", i.agent_user_id);
}

void decode(wire::Reader& r, InitWorkspaceResponseConfig& c) {
  r.field("cwd", c.cwd);
  r.field("impl_tool", c.impl_tool);
  r.field("cli_context", c.cli_context);
  r.field("tmux_session", c.tmux_session);
}

void decode(wire::Reader& r, InitWorkspaceResponse& i) {
  r.field("id", i.id);
  r.field("owner_id", i.owner_id);
  r.field("task_id", i.task_id);
  r.field("actor_id", i.actor_id);
  r.field("daemon_id", i.daemon_id);
  r.field("status", i.status);
  r.field("agent_terminal_id", i.agent_terminal_id);
  r.field("config", i.config);
  r.field("created_at", i.created_at);
  r.field("created_by", i.created_by);
}

void encode(wire::Writer& w, const SessionStatusUpdate& s) {
  w.field("session_id", s.session_id);
  w.field("status", s.status);
}

// The daemon list is a bare JSON array.
util::Result<std::vector<DaemonInfo>> Client::ListDaemons() const {
  return call<std::vector<DaemonInfo>>("GET", "/daemon");
}

util::Result<DaemonInfo> Client::RegisterDaemon(std::string_view machineName,
                                                const std::optional<std::vector<std::string>>& capabilities) const {
  return call<DaemonInfo>("POST", "/daemon/register", Registration{capabilities, std::string(machineName)});
}

util::Status Client::UnregisterDaemon(std::string_view id) const {
  return callNoResult("DELETE", requestPath("/daemon/{}", id));
}

util::Result<InitWorkspaceResponse> Client::InitWorkspace(const InitWorkspaceRequest& req) const {
  return call<InitWorkspaceResponse>("POST", "/workspace/init", req);
}

util::Status Client::UpdateWorkspaceSessionStatus(std::string_view sessionID, std::string_view status,
                                                  std::string_view agentTerminalID) const {
  return callNoResult("POST", requestPath("/workspace/sessions/{}/status", sessionID),
                      StatusReport{std::string(agentTerminalID), std::string(status)});
}

util::Status Client::BatchUpdateSessionStatus(const std::optional<std::vector<SessionStatusUpdate>>& sessions) const {
  return callNoResult("POST", "/workspace/sessions/batch-status", BatchStatusReport{sessions});
}

util::Status Client::PostSessionOutput(std::string_view sessionID, std::string_view data) const {
  return callNoResult("POST", requestPath("/workspace/sessions/{}/output", sessionID), OutputChunk{std::string(data)});
}

// Authenticates with the session's own token, so it cannot go through
// doRequest, which always sends the client's credential.
util::Result<std::string> Client::RefreshWorkspaceToken(std::string_view sessionID,
                                                       std::string_view sessionToken) const {
  auto path = requestPath("/workspace/sessions/{}/refresh-token", sessionID);
  if (!path) return util::wrap("failed to create request", path.error());
  if (text::HasControlByte(sessionToken)) {
    return util::fail("failed to create request: invalid session token: it contains a control character");
  }
  if (text::HasControlByte(auditChannel_)) {
    return util::fail("failed to create request: invalid channel label: it contains a control character");
  }
  transport::Request request;
  request.method = "POST";
  request.url = baseURL_ + *path;
  if (transport::HasSpaceOrControl(request.url)) {
    return util::fail("failed to create request: invalid URL: it contains a space or a control character");
  }
  request.timeoutMs = kRefreshTimeoutMs;
  if (auto within = keepToDeadline(request); !within) return util::wrap("refresh request failed", within.error());
  request.maxBodyBytes = kMaxReplyBytes;
  request.headers.push_back(fmt::format("Authorization: Bearer {}", sessionToken));
  request.headers.push_back("Content-Type: application/json");
  if (!auditChannel_.empty()) request.headers.push_back("X-QV-Channel: " + auditChannel_);

  auto response = transport::Perform(request);
  if (!response) return util::wrap("refresh request failed", response.error());
  if (response->status < 200 || response->status >= 300) {
    return util::failHTTP(int(response->status),
                           fmt::format("refresh failed (status {}): {}", response->status, bodyExcerpt(response->body)));
  }
  auto token = tokenFromReply(response->body);
  if (!token) return util::wrap("failed to decode refresh response", token.error());
  if (token->empty()) return util::fail("refresh returned no token");
  return token;
}

}  // namespace api
