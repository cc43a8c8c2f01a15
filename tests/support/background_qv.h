#pragma once

// Runs the built qv binary in the background (a daemon, a watch loop) so a
// test can talk to it while it runs: wait for lines of its output, send it
// signals, and collect how it ended.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/run_qv.h"

namespace testing_support {

class BackgroundQv {
 public:
  // Starts qv with `args`, as runQv would (clean environment, HOME from
  // options.home or a fresh one, standard input on /dev/null), leading a
  // process group of its own.
  BackgroundQv(const std::vector<std::string>& args, const RunOptions& options = {});
  // Kills the process group when the run has not ended yet.
  ~BackgroundQv();
  BackgroundQv(const BackgroundQv&) = delete;
  BackgroundQv& operator=(const BackgroundQv&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }

  // What the process printed so far.
  std::string out() const;
  std::string err() const;
  // Waits until standard output (or error) holds `text`; false on timeout or
  // when the process ended without printing it.
  bool waitForOut(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool waitForErr(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Whether the process has closed its output and error: it has ended, or
  // is ending.
  bool ended() const;

  void signal(int sig) const;
  // Waits for the process to end (killing its group after `timeout`) and
  // returns everything it printed with its exit status.
  RunResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  bool waitFor(std::string BackgroundQv::*stream, std::string_view text, std::chrono::milliseconds timeout);
  void pump(int outFd, int errFd);

  std::unique_ptr<TempHome> ownHome_;
  pid_t pid_ = -1;
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  bool closed_ = false;
  std::thread reader_;
  bool reaped_ = false;
  RunResult result_;
};

}  // namespace testing_support
