// Changing how a terminal treats input, undone on every way out: when the
// guard ends, and when a signal ends the process first.
#pragma once

#include <memory>

#include "util/result.h"

namespace term {

class ModeGuard {
 public:
  // Echo off; lines still edited and signals still sent by the terminal (a
  // password prompt).
  static util::Result<std::unique_ptr<ModeGuard>> NoEcho(int fd);
  // Raw input: no echo, no line editing, keys arrive one at a time and
  // Ctrl-C is a key (a full-screen interface).
  static util::Result<std::unique_ptr<ModeGuard>> Raw(int fd);

  ~ModeGuard();
  ModeGuard(const ModeGuard&) = delete;
  ModeGuard& operator=(const ModeGuard&) = delete;

  struct State;

 private:
  explicit ModeGuard(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace term
