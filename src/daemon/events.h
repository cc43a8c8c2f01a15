// The payloads of the service's events, one JSON object per event. Unknown
// keys are ignored and missing ones leave a field empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "daemon/pending.h"
#include "util/result.h"

namespace qvdaemon {

// "workspace_init": start an agent for a session.
struct WorkspaceInitPayload {
  std::string SessionID;
  std::string TaskID;
  std::string TaskTitle;
  std::string Command;  // run by a login shell
  std::string Cwd;
  std::string ImplTool;  // "claude" when empty
  std::string CliContext;
  std::string TmuxSession;
  std::string AuthToken;  // the session's own bearer token, often absent
  std::string ApiURL;
};

// "control_signal": a command for one running agent.
struct ControlSignalPayload {
  std::string SessionID;
  std::string AgentTerminalID;
  std::string Command;  // "stop", "send_input" or "read_new_instruction"
  std::string Input;
  std::string TaskID;
};

// "ping": the sessions the service believes active here.
struct PingPayload {
  std::vector<ActiveSession> ActiveSessions;
};

// "connected": sent when the stream opens.
struct ConnectedPayload {
  std::string DaemonID;
  std::vector<ActiveSession> ActiveSessions;
};

util::Status DecodePayload(std::string_view text, WorkspaceInitPayload& out);
util::Status DecodePayload(std::string_view text, ControlSignalPayload& out);
util::Status DecodePayload(std::string_view text, PingPayload& out);
util::Status DecodePayload(std::string_view text, ConnectedPayload& out);

}  // namespace qvdaemon
