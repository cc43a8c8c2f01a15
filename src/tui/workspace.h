// An agent workspace: the user's shell on a pseudo-terminal, started for one
// task, living as long as the UI process (or until killed). The UI attaches
// to it by handing it the whole terminal; Ctrl+] (0x1D) gives the terminal
// back while the shell goes on in the background, its output discarded.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

#include "tui/command.h"
#include "tui/workspace_actions.h"
#include "util/result.h"

namespace tui {

// The end of an attach: `detached` when the shell was still running then.
struct workspaceFinishedMsg {
  std::string taskID;
  bool detached = false;
};

// Where the shell's output goes: the UI's output while attached, nowhere
// otherwise.
class gatedWriter {
 public:
  explicit gatedWriter(int target) : target_(target) {}
  // Forwards the bytes when enabled, drops them otherwise; either way they
  // count as written. Fails only when forwarding fails.
  util::Status Write(std::string_view bytes);
  void setEnabled(bool enabled);

 private:
  std::mutex mu_;
  int target_;
  bool enabled_ = false;
};

class workspace {
 public:
  struct State;

  const std::string& taskID() const;
  const std::string& taskTitle() const;
  // False once the shell has ended; never blocks.
  bool isRunning() const;
  // SIGTERM to the shell and a hang-up of its terminal (the master is
  // closed), so that a shell trapping SIGTERM ends too. Does not wait.
  void kill();

  explicit workspace(std::shared_ptr<State> state) : state_(std::move(state)) {}
  const std::shared_ptr<State>& state() const { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// Starts the shell (getShell) in params.cwd on a pseudo-terminal of the UI
// terminal's size, as the leader of a new session, with the output pump
// (reading from the first attach on), the exit watcher and, when
// buildWorkspaceCommand gives a line, the typist that types it after a pause
// of kTypistDelay, so the shell has printed its prompt and reads the line as
// typed. A shell that cannot be started or a folder that cannot be entered
// is an error, and nothing is left running.
// `sizeFrom` is the terminal whose size the pseudo-terminal takes, `output`
// where its output goes while attached, and `pause` how the typist waits
// (tests pass one that returns at once and records what it was asked).
inline constexpr std::chrono::milliseconds kTypistDelay{200};
using PauseFn = std::function<void(std::chrono::milliseconds)>;
util::Result<std::shared_ptr<workspace>> startWorkspaceProcess(
    const workspaceParams& params, int sizeFrom = 1, int output = 1,
    PauseFn pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });

// Hands the terminal to the workspace; when the attach ends, delivers
// workspaceFinishedMsg.
Cmd attachWorkspace(std::shared_ptr<workspace> ws);

}  // namespace tui
