// The one owner of the process's signal handlers: the signals that end an
// interactive run (SIGINT, SIGTERM, SIGHUP, SIGQUIT) and the terminal's
// resize signal (SIGWINCH). Two things want the ending signals:
//
//  - code that changed something the process must undo on any way out (the
//    terminal's echo or raw mode) registers a restore step; when such a
//    signal arrives every registered step runs, newest first, and the signal
//    then ends the process as it would have;
//  - long-running loops (the terminal UI, the daemon, the sync watch loop)
//    ask to be told instead: while a StopOnSignal lives, the signals do not
//    end the process but mark a stop request and wake a descriptor the loop
//    can poll.
//
// A signal the process was started to ignore (nohup) stays ignored.
//
// A resize wakes every ResizeSignal that lives, for loops that redraw.
#pragma once

namespace term {

// A restore step must be async-signal-safe: it runs inside the handler.
using RestoreFn = void (*)(void* arg);

// Runs `restore(arg)` when an ending signal arrives while the object lives.
// At most a handful may live at once; beyond that the step is not registered
// and ok() is false.
class RestoreOnSignal {
 public:
  RestoreOnSignal(RestoreFn restore, void* arg);
  ~RestoreOnSignal();
  RestoreOnSignal(const RestoreOnSignal&) = delete;
  RestoreOnSignal& operator=(const RestoreOnSignal&) = delete;

  bool ok() const { return slot_ >= 0; }

 private:
  int slot_ = -1;
};

// While the object lives, ending signals request a stop instead of ending
// the process. One at a time.
class StopOnSignal {
 public:
  // Whether SIGINT and SIGQUIT typed on the terminal (Ctrl+C, Ctrl+\) count.
  // While the terminal is handed to a child they are the child's keys: the
  // terminal sends them to the child as well, and only the same signals sent
  // by another process ask us to stop.
  enum class Typed { Stop, LeaveToChild };
  // For a loop whose work in hand may be cut short safely (each step it
  // takes is recorded first): a stop asked for again, while the first waits
  // for that work to end, ends the process at once as the signal would
  // have; and SIGQUIT, the user's way out of a process that does not
  // listen, keeps its usual meaning instead of asking for a stop.
  enum class Urgent { Wait, EndAtOnce };
  explicit StopOnSignal(Typed typed = Typed::Stop, Urgent urgent = Urgent::Wait);
  ~StopOnSignal();
  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

  // Also runs `mark(arg)` inside the handler as each stop is requested,
  // before the loop hears of it: for what other processes must see the
  // moment the stop is asked for, whatever this one's threads are doing
  // (the daemon's PID file, while it waits on the service). `mark` must be
  // async-signal-safe and may run more than once; when a stop came already
  // it runs at once. Dropped when the object goes.
  void MarkOnStop(RestoreFn mark, void* arg);

  // Whether a stop was requested (and which signal asked, 0 for none).
  int signal() const;
  // Readable once a stop was requested; for poll() loops. -1 when the pipe
  // could not be made (signal() still works).
  int fd() const;
};

// Ends the process the way `signal` asks by default, once whoever held
// the terminal has put it back: for a loop that was told of an ending
// signal (StopOnSignal) and has finished its cleanup. Returns only when the
// signal's default action does not end the process.
void EndWithSignal(int signal);

// From here to the end of the run, a write to a pipe or socket that no one
// reads any more fails (EPIPE) instead of ending the process by SIGPIPE:
// for a command whose lines say what it changed on the service, so that a
// line lost that way is an error it reports and stops at. Other commands
// keep the default, and a reader that has seen enough (head) ends them
// quietly. Not undone: the C library flushes standard output once more as
// the process exits, and that write must not end it by the signal either.
void FailWritesToClosedPipes();

// While an object lives, each terminal resize (SIGWINCH) makes its
// descriptor readable. Several may live at once (the loop's, an attached
// workspace's); every one of them hears every resize.
class ResizeSignal {
 public:
  ResizeSignal();
  ~ResizeSignal();
  ResizeSignal(const ResizeSignal&) = delete;
  ResizeSignal& operator=(const ResizeSignal&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int fd() const { return fds_[0]; }
  // Empties the descriptor; whether a resize had come.
  bool Take();

 private:
  int fds_[2] = {-1, -1};
  int slot_ = -1;
};

}  // namespace term
