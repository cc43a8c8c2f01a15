#pragma once

// Runs a full-screen program in a detached tmux session on a server of its
// own (tmux -L <unique name>), so tests can type keys and read the screen as
// a user would, in parallel with other tests.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_home.h"

namespace testing_support {

struct TmuxOptions {
  // Added to the clean environment of run_qv.h (PATH, HOME, TZ, LANG and the
  // sanitizer settings); TERM is "xterm-256color" unless set here.
  std::vector<std::pair<std::string, std::string>> env;
  int columns = 100;
  int rows = 30;
  std::string workingDir;
};

class TmuxSession {
 public:
  // Starts `argv` (argv[0] as a path; empty runs the built qv) with HOME set
  // to `home`. The program runs inside `sh`, which records the terminal's
  // settings before and after it and its exit status, then waits so the
  // screen it left stays readable.
  TmuxSession(const TempHome& home, std::vector<std::string> argv, const TmuxOptions& options = {});
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  // Key names as tmux reads them ("Enter", "Escape", "C-c", "Up", "BSpace").
  void keys(const std::vector<std::string>& names) const;
  // Types the text literally.
  void type(const std::string& text) const;
  void resize(int columns, int rows) const;

  // A tmux format about the pane, such as "#{alternate_on}" (1 while the
  // program shows the alternate screen) or "#{cursor_flag}" (1 while the
  // cursor is visible); without the final line feed.
  std::string display(const std::string& format) const;

  // The visible screen, one line per row, trailing blanks removed.
  std::string screen() const;
  // Polls the screen until it contains `text`; false after the timeout.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
  // Polls until the screen no longer contains `text`.
  bool waitForGone(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

  // The program's exit status once it has ended; none after the timeout.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
  // Whether the terminal's settings after the program equal those before it
  // (raw mode undone). Valid once waitForExit returned a status.
  bool terminalRestored() const;

 private:
  std::string tmux(const std::vector<std::string>& args) const;

  std::string socket_;
  std::string stateDir_;
  bool started_ = false;
};

}  // namespace testing_support
