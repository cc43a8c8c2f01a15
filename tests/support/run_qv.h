#pragma once

// Runs the built qv binary as a user would, in a clean environment, and
// returns what it printed and how it ended.

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_home.h"

namespace testing_support {

struct RunOptions {
  // Added to (or replacing in) the clean environment, e.g. {"QV_API_URL", url}.
  std::vector<std::pair<std::string, std::string>> env;
  // Piped to standard input; without it standard input is /dev/null.
  std::optional<std::string> stdinData;
  // Working directory of the process; empty keeps the test's.
  std::string workingDir;
  // HOME of the process. Without one, each run gets a fresh temporary home.
  const TempHome* home = nullptr;
  // The program to run, as a path (PATH is not searched); empty runs the
  // built qv.
  std::string binary;
  // A run still going after this long is killed and reported as failed.
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  // Terminal size for runs under a pseudo-terminal.
  unsigned short ptyColumns = 80;
  unsigned short ptyRows = 24;
};

struct RunResult {
  std::string out;
  std::string err;
  // The exit status; -1 when the process did not exit normally (killed by a
  // signal, timed out, or never started).
  int exitCode = -1;
  // The signal that ended the process, 0 if none.
  int signal = 0;
  bool timedOut = false;
};

// The environment every run starts from: PATH, HOME, TZ=UTC, LANG=C.UTF-8 and
// the sanitizer options of the test process; nothing else (no QV_*, no proxy).
std::vector<std::string> cleanEnvironment(const std::string& home,
                                          const std::vector<std::pair<std::string, std::string>>& extra);

// The process leads a process group of its own; whatever it leaves running in
// that group when it exits is killed (a detached process in a session of its
// own is not).
RunResult runQv(const std::vector<std::string>& args, const RunOptions& options = {});

// Shows both streams and the status when an assertion on a run fails.
void PrintTo(const RunResult& result, std::ostream* os);

// One step of a conversation with a program under a pseudo-terminal: once the
// output holds `waitFor` (after what earlier steps waited for), and, when
// `waitForNoEcho` is set, the terminal's echo is off (a password prompt),
// `input` is typed.
struct PtyStep {
  std::string waitFor;
  std::string input;
  bool waitForNoEcho = false;
};

struct PtyResult {
  // Everything the terminal showed, standard output and error together, with
  // the terminal's line endings ("\r\n").
  std::string output;
  int exitCode = -1;
  int signal = 0;
  bool timedOut = false;
};

// Runs with a new pseudo-terminal as the controlling terminal of a new session
// (standard input, output and error all on it), with TERM set to
// "xterm-256color" unless options.env says otherwise. stdinData is not used.
// This overload types `input` at once.
PtyResult runQvInPty(const std::vector<std::string>& args, const RunOptions& options, const std::string& input);
// Plays the steps in order; input of a step whose text never shows is not typed.
PtyResult runQvInPty(const std::vector<std::string>& args, const RunOptions& options,
                     const std::vector<PtyStep>& steps);

}  // namespace testing_support
