// What Update asks the runtime to do next. Commands are values that can be
// inspected without running them (kind, argv, delay), so a model's tests check
// what it asked for; the runtime alone runs them:
//
//  - Func: runs on a background thread and delivers its one message;
//  - Batch: several commands at once;
//  - Tick: delivers its message after a delay;
//  - Quit: ends the program at once, without waiting for commands in flight;
//  - ExecProcess: hands the terminal to a child process and delivers the
//    message built from how it ended;
//  - ExecObject: hands the terminal to an object that runs in the loop's
//    place (an attach to a pseudo-terminal, for instance).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tui/message.h"
#include "util/result.h"

namespace tui {

// An object that takes over the terminal while it runs. The runtime releases
// the terminal, tells the object which descriptors are the terminal's input,
// output and error, calls Run, and takes the terminal back when it returns.
class ExecObject {
 public:
  virtual ~ExecObject() = default;
  virtual void SetStdin(int fd) = 0;
  virtual void SetStdout(int fd) = 0;
  virtual void SetStderr(int fd) = 0;
  // A descriptor that becomes readable when the process is asked to end
  // (SIGTERM, a hang-up): Run must then return promptly.
  virtual void SetInterrupt(int) {}
  virtual util::Status Run() = 0;
  // After a Run cut short that way: passes `signal` on to the programs the
  // object gave the terminal to, and ends them if they do not end soon.
  virtual void Stop(int /*signal*/) {}
};

class Cmd {
 public:
  enum class Kind { None, Func, Batch, Tick, Quit, ExecProcess, ExecObject };

  // No command.
  Cmd() = default;

  Kind kind() const;
  explicit operator bool() const { return kind() != Kind::None; }

  // Func and Tick: calls the function now, on the caller's thread and without
  // the delay, and returns its message. Anything else yields an empty message.
  Msg run() const;
  // Batch: the commands, in order.
  const std::vector<Cmd>& children() const;
  // Tick: the delay.
  std::chrono::milliseconds delay() const;
  // ExecProcess: the program and its arguments.
  const std::vector<std::string>& argv() const;
  // ExecObject: the object.
  const std::shared_ptr<tui::ExecObject>& object() const;
  // ExecProcess and ExecObject: the message for an end with `status`.
  Msg finish(const util::Status& status) const;

  struct Data;

 private:
  explicit Cmd(std::shared_ptr<const Data> data) : data_(std::move(data)) {}
  friend Cmd Func(std::function<Msg()>);
  friend Cmd Batch(std::vector<Cmd>);
  friend Cmd Tick(std::chrono::milliseconds, std::function<Msg()>);
  friend Cmd Quit();
  friend Cmd ExecProcess(std::vector<std::string>, std::function<Msg(util::Status)>);
  friend Cmd Exec(std::shared_ptr<tui::ExecObject>, std::function<Msg(util::Status)>);

  std::shared_ptr<const Data> data_;
};

// A background call. It must capture by value whatever it uses: it may still
// be running after the program has ended.
Cmd Func(std::function<Msg()> fn);
// The commands that are not None; None when none is left, the command itself
// when one is.
Cmd Batch(std::vector<Cmd> cmds);
// `fn`'s message, delivered once after `delay`.
Cmd Tick(std::chrono::milliseconds delay, std::function<Msg()> fn);
Cmd Quit();
// Runs `argv` (the program looked up in PATH) with the terminal. `done` gets
// nothing for exit status 0, else an error: "exit status N", "signal: NAME",
// or why the program could not be started.
Cmd ExecProcess(std::vector<std::string> argv, std::function<Msg(util::Status)> done);
// Hands the terminal to `object`; `done` gets what its Run returned.
Cmd Exec(std::shared_ptr<tui::ExecObject> object, std::function<Msg(util::Status)> done);

}  // namespace tui
