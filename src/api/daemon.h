// Daemons (machines registered with the service) and the workspace sessions
// they run: one agent working on one task on one daemon. Times are texts kept
// exactly as received.
#pragma once

#include <string>
#include <vector>

namespace api {

namespace wire {
class Writer;
class Reader;
}  // namespace wire

struct DaemonInfo {
  std::string id;  // given by the service at registration
  std::string owner_id;
  std::string group_id;
  std::string group_permission;  // "r" or "rw"
  std::string machine_name;
  std::string machine_id;
  std::string client_type;
  std::string alias;
  std::string platform;
  std::string status;  // "online" or "offline"
  std::string last_heartbeat;
  std::vector<std::string> capabilities;
  std::string created_at;
  std::string updated_at;
};

// What the request leaves empty the service fills from its own defaults.
struct InitWorkspaceRequest {
  std::string task_id;
  std::string daemon_id;  // always sent, also when empty
  std::string command;
  std::string prompt;
  std::string board_id;
  std::string project_id;
  std::string cwd;
  std::string agent_user_id;
};

struct InitWorkspaceResponseConfig {
  std::string cwd;
  std::string impl_tool;
  std::string cli_context;
  std::string tmux_session;
};

struct InitWorkspaceResponse {
  std::string id;  // the session ID
  std::string owner_id;
  std::string task_id;
  std::string actor_id;
  std::string daemon_id;
  std::string status;
  std::string agent_terminal_id;
  InitWorkspaceResponseConfig config;
  std::string created_at;
  std::string created_by;
};

struct SessionStatusUpdate {
  std::string session_id;
  std::string status;
};

// Wire codecs (api/wire.h).
void decode(wire::Reader& r, DaemonInfo& d);
void encode(wire::Writer& w, const InitWorkspaceRequest& i);
void decode(wire::Reader& r, InitWorkspaceResponseConfig& c);
void decode(wire::Reader& r, InitWorkspaceResponse& i);
void encode(wire::Writer& w, const SessionStatusUpdate& s);

}  // namespace api
