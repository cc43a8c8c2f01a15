// Turns a name, an ID or an ID prefix of an agent, agent CLI, skill,
// scheduled job or daemon into one record. get, describe, delete and apply
// all find these records the same way, so a name that works in one command
// works in the others.
#pragma once

#include <string_view>
#include <vector>

#include "api/agent.h"
#include "api/client.h"
#include "api/daemon.h"
#include "util/result.h"

namespace resolve {

// Whether the text has the shape of a full ID: exactly 36 bytes, each a
// hexadecimal digit or "-" (where the hyphens stand does not matter).
bool LooksLikeUUID(std::string_view text);

// By ID when the argument looks like one, else by exact name. The client's
// error comes back unchanged; callers say what they were doing.
util::Result<api::Agent> Agent(const api::Client& client, std::string_view nameOrID);
util::Result<api::AgentCLI> AgentCLI(const api::Client& client, std::string_view nameOrID);
util::Result<api::Skill> Skill(const api::Client& client, std::string_view nameOrID);

// By ID when the argument looks like one; otherwise the one job whose ID
// starts with it (case-sensitive), from a fresh list.
util::Result<api::ScheduledJob> ScheduledJob(const api::Client& client, std::string_view idOrPrefix);

// How resolve::Daemon treats an alias or machine name that several daemons share.
enum class DaemonNameMatch {
  First,   // the first such daemon in list order
  Unique,  // an error naming them all: for commands that cannot be undone
};

// In order: exact ID; alias ignoring case; machine name ignoring case; a
// unique ID prefix (case-sensitive).
util::Result<api::DaemonInfo> Daemon(const std::vector<api::DaemonInfo>& daemons, std::string_view arg,
                                     DaemonNameMatch nameMatch = DaemonNameMatch::First);

}  // namespace resolve
