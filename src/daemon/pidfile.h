// ~/.config/qv/daemon.pid: the running daemon's process ID, for the stop and
// status commands when its control endpoint does not answer.
//
// A recorded ID alone proves nothing: a daemon that was killed leaves its
// file behind, and the ID in it may by now belong to any process, another
// qv among them (a `qv get` waiting on a reply, the terminal UI, a sync). So
// the daemon holds a write lock on the file's first byte for its whole life,
// and on its second byte too once it has begun to stop. A lock is the
// kernel's to keep: it goes with the process however the process ends, and
// another process sees it, with the holder's ID, at once. A file no process
// holds is stale, whatever ID it names.
//
// Locks of this kind belong to the process and are dropped when it closes
// any descriptor of the file: the daemon opens the file once, through
// PIDFile, and reads it through nothing else.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "util/result.h"

namespace qvdaemon {

// The longest a daemon takes to stop once asked: its agents' ends and final
// reports share one budget, its unregistration has a limit of its own, and
// what is left is local work, given a margin.
inline constexpr std::chrono::milliseconds kStopBudget{5000};
// The end of the budget that only the last report of the sessions still
// unreported may use: however long the service holds an agent's request,
// that report is still sent.
inline constexpr std::chrono::milliseconds kLastReportShare{1000};
inline constexpr std::chrono::milliseconds kUnregisterLimit{2000};
inline constexpr std::chrono::milliseconds kStopLimit = kStopBudget + kUnregisterLimit + std::chrono::seconds(3);

std::string pidFilePath();

// The daemon that holds the PID file.
struct DaemonProcess {
  int pid = 0;
  bool stopping = false;
};

class PIDFile;

// Why the PID file could not be had: another daemon holds it (`heldBy`), or
// the file could not be made.
struct PIDFileRefusal {
  util::Error error;
  std::optional<DaemonProcess> heldBy;
};

// The PID file as the running daemon holds it.
class PIDFile {
 public:
  // Creates or opens the file (0600, in a 0700 folder), locks it and
  // records this process. When a daemon that is stopping holds it, waits
  // for that daemon to end (up to kStopLimit) first. Refused with "another
  // daemon is running (pid=N)" when a daemon holds it otherwise.
  static std::expected<std::unique_ptr<PIDFile>, PIDFileRefusal> Acquire();
  // Removes the file and lets it go.
  ~PIDFile();
  PIDFile(const PIDFile&) = delete;
  PIDFile& operator=(const PIDFile&) = delete;

  // From now on the daemon is seen to be stopping. Idempotent.
  void MarkStopping();
  // The same for the PID file this process holds, if any (the argument is
  // not used): async-signal-safe, so the handler of the signal that asks
  // the daemon to stop marks it before any other code of the daemon runs,
  // and harmless once the file is let go. A process holds one PID file.
  static void MarkStoppingFromSignal(void*);

 private:
  explicit PIDFile(int fd) : fd_(fd) {}
  int fd_;
};

// The daemon holding the PID file: a process that holds its lock, is the
// process the file records, and runs this program. Nothing otherwise: no
// file, a stale one, or a lock whose holder cannot be named or is another
// process. Never call it in the daemon itself (see above).
std::optional<DaemonProcess> FindDaemon();

// Waits until `daemon` has ended, or no longer holds the PID file, up to
// `deadline`; whether it has.
bool WaitForDaemonEnd(const DaemonProcess& daemon, std::chrono::steady_clock::time_point deadline);

// Waits until `daemon` is seen stopping, or has ended, up to `deadline`;
// whether it has. A daemon marks itself stopping as it receives the signal
// (PIDFile::MarkStopping), so this is a moment.
bool WaitForDaemonStopping(const DaemonProcess& daemon, std::chrono::steady_clock::time_point deadline);

// Sends `sig` to `daemon`, but only while it still holds the PID file: never
// to a process that took its ID after it ended.
util::Status SignalDaemon(const DaemonProcess& daemon, int sig);

// The recorded ID, whoever holds the file. Only a number above 1 is taken:
// 0, 1 and negative numbers would make a signal reach a process group or
// every process.
util::Result<int> ReadPIDFile();

}  // namespace qvdaemon
