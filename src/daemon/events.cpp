/*
 * Turns the service's JSON event payloads into the structs of events.h. Each decode overload pairs
 * wire keys with fields through Reader::field. Each DecodePayload hands its text and target to
 * api::wire::fromText and returns that status unchanged.
 */
#include "daemon/events.h"

#include "api/wire.h"

namespace qvdaemon {

using api::wire::Reader;

// Element type of the active_sessions lists in ping and connected payloads; the wire keys match
// the field names here.
void decode(Reader& r, ActiveSession& s) {
  r.field("id", s.id);
  r.field("task_id", s.task_id);
  r.field("agent_terminal_id", s.agent_terminal_id);
}

// The auth_token key read here is the one the log masks before it shows any payload.
void decode(Reader& r, WorkspaceInitPayload& p) {
  r.field("session_id", p.SessionID);
  r.field("task_id", p.TaskID);
  r.field("task_title", p.TaskTitle);
  r.field("command", p.Command);
  r.field("cwd", p.Cwd);
  r.field("impl_tool", p.ImplTool);
  r.field("cli_context", p.CliContext);
  r.field("tmux_session", p.TmuxSession);
  r.field("auth_token", p.AuthToken);
  r.field("api_url", p.ApiURL);
}

void decode(Reader& r, ControlSignalPayload& p) {
  r.field("session_id", p.SessionID);
  r.field("agent_terminal_id", p.AgentTerminalID);
  r.field("command", p.Command);
  r.field("input", p.Input);
  r.field("task_id", p.TaskID);
}

void decode(Reader& r, PingPayload& p) { r.field("active_sessions", p.ActiveSessions); }

void decode(Reader& r, ConnectedPayload& p) {
  r.field("daemon_id", p.DaemonID);
  r.field("active_sessions", p.ActiveSessions);
}

util::Status DecodePayload(std::string_view text, WorkspaceInitPayload& out) { return api::wire::fromText(text, out); }
util::Status DecodePayload(std::string_view text, ControlSignalPayload& out) { return api::wire::fromText(text, out); }
util::Status DecodePayload(std::string_view text, PingPayload& out) { return api::wire::fromText(text, out); }
util::Status DecodePayload(std::string_view text, ConnectedPayload& out) { return api::wire::fromText(text, out); }

}  // namespace qvdaemon
