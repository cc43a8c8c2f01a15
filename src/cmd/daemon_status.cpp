/*
 * Prints the daemon's status by asking its control port for `/status` and laying the JSON reply
 * out as a short report. When nothing answers, it explains why from the PID file and whichever
 * process holds it. `member`, `plain` and `wholeNumber` turn possibly missing JSON members into
 * text, with absent ones shown as "<nil>". The whole report goes through `DisplayText` before it
 * reaches the output stream.
 */
#include <signal.h>

#include <cerrno>
#include <cmath>
#include <ostream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/wire.h"
#include "cmd/command_output.h"
#include "cmd/daemon.h"
#include "cmd/plain_value.h"
#include "text/terminal_safe.h"
#include "daemon/control.h"
#include "daemon/pidfile.h"
#include "util/short_forms.h"

namespace cmd {

namespace {

using Json = nlohmann::ordered_json;

constexpr auto kControlTimeout = std::chrono::seconds(5);

// A process ID shows as a whole number, however the JSON wrote it.
std::string wholeNumber(const Json* value) {
  // Rounds to the nearest whole number, so 1233.6 and 1234.0 both print 1234; a value that is not
  // a number falls back to its plain form.
  if (value && value->is_number()) return fmt::format("{}", static_cast<long long>(std::llround(value->get<double>())));
  return value ? formatPlainValue(*value) : "<nil>";
}

std::string plain(const Json* value) { return value ? formatPlainValue(*value) : "<nil>"; }

// Returns a pointer into `object`, good only while `object` lives unchanged; null for an absent
// key, which `plain` and `wholeNumber` show as "<nil>".
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Why nothing answered, from the PID file and whoever holds it.
std::string diagnose() {
  // A live holder of the PID file comes first; the file's bare contents are read only when no
  // holder is found.
  if (auto daemon = qvdaemon::FindDaemon()) {
    if (daemon->stopping) return fmt::format("Daemon is stopping (pid={}).\n", daemon->pid);
    return fmt::format("Daemon is running (pid={}) but health server is unreachable.\n", daemon->pid);
  }
  auto pid = qvdaemon::ReadPIDFile();
  if (!pid) return "Daemon is not running.\n";
  // Signal 0 only probes; ESRCH means no such process, while any other outcome means the process
  // exists but, since `FindDaemon` found none, is not the daemon.
  if (::kill(*pid, 0) != 0 && errno == ESRCH) return fmt::format("Daemon PID file exists (pid={}) but process is dead.\n", *pid);
  return fmt::format("Daemon is not running (the PID file is stale: pid={} is not the daemon).\n", *pid);
}

}  // namespace

// Strings are shortened with `util::shortID`; anything else, such as a number, prints in its plain
// form.
std::string shortStr(const Json& value) {
  if (value.is_string()) return util::shortID(value.get<std::string>());
  return formatPlainValue(value);
}

util::Status runDaemonStatus(cli::Command& command, const cli::Args&) {
  // A missing reply is not an error for this command: the diagnosis is printed and the command
  // still succeeds.
  auto reply = qvdaemon::ControlRequest("GET", "/status", kControlTimeout);
  if (!reply) {
    command.out() << diagnose();
    return {};
  }
  // Read as any reply is: whatever answers on the port, nothing it sends
  // (values nested too deep to print, numbers out of range) ends the process.
  auto parsed = api::wire::parse(reply->body);
  // A body that fails to parse becomes a null Json, which is not an object, so the raw body is
  // printed as it came.
  Json status = parsed ? std::move(*parsed) : Json();
  std::string text;
  if (!status.is_object()) {
    text = fmt::format("Daemon is running: {}\n", reply->body);
  } else {
    text = "Daemon is running:\n";
    text += fmt::format("  daemon_id: {}\n", plain(member(status, "daemon_id")));
    text += fmt::format("  pid:       {}\n", wholeNumber(member(status, "pid")));
    text += fmt::format("  uptime:    {}\n", plain(member(status, "uptime")));
    // `size` counts every entry, but only object entries get a line, so `[{...}, 5]` shows
    // "agents: 2" above a single agent line.
    if (const Json* agents = member(status, "agents"); agents && agents->is_array()) {
      text += fmt::format("  agents:    {}\n", agents->size());
      for (const auto& agent : *agents) {
        if (!agent.is_object()) continue;
        const Json* session = member(agent, "session_id");
        const Json* task = member(agent, "task_id");
        text += fmt::format("    - {} (session={}, task={}, pid={})\n", plain(member(agent, "agent_terminal_id")),
                            session ? shortStr(*session) : "<nil>", task ? shortStr(*task) : "<nil>",
                            wholeNumber(member(agent, "pid")));
      }
    }
  }
  command.out() << text::DisplayText(text, outputOf(command).terminal);
  return {};
}

}  // namespace cmd
