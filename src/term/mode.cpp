/*
 * Puts a terminal into no-echo or raw mode and puts its saved settings back when the guard goes or
 * an ending signal arrives. change() saves the settings in a heap State, registers restore() with
 * that State's address, then applies the change; NoEcho and Raw wrap the State in a ModeGuard.
 */
#include "term/mode.h"

#include <termios.h>

#include <cerrno>
#include <optional>

#include "fileio/errors.h"
#include "term/signals.h"

namespace term {

struct ModeGuard::State {
  int fd = -1;
  termios saved{};
  std::optional<RestoreOnSignal> onSignal;
};

namespace {

// Runs inside the signal handler, so it only calls tcsetattr with the settings saved before the
// change.
void restore(void* arg) {
  auto* state = static_cast<ModeGuard::State*>(arg);
  ::tcsetattr(state->fd, TCSANOW, &state->saved);
}

util::Result<std::unique_ptr<ModeGuard::State>> change(int fd, bool raw) {
  auto state = std::make_unique<ModeGuard::State>();
  state->fd = fd;
  if (::tcgetattr(fd, &state->saved) != 0) return util::fail(fileio::ErrnoText(errno));
  // Registered before the change, so that no signal can slip in between.
  state->onSignal.emplace(restore, state.get());
  termios changed = state->saved;
  if (raw) {
    ::cfmakeraw(&changed);
  } else {
    // Besides echo off, line editing, terminal signals and CR-to-NL input mapping are forced on,
    // whatever the terminal had.
    changed.c_lflag &= ~tcflag_t(ECHO);
    changed.c_lflag |= ICANON | ISIG;
    changed.c_iflag |= ICRNL;
  }
  if (::tcsetattr(fd, TCSANOW, &changed) != 0) return util::fail(fileio::ErrnoText(errno));
  return state;
}

}  // namespace

ModeGuard::ModeGuard(std::unique_ptr<State> state) : state_(std::move(state)) {}

ModeGuard::~ModeGuard() {
  ::tcsetattr(state_->fd, TCSANOW, &state_->saved);
  state_->onSignal.reset();
}

util::Result<std::unique_ptr<ModeGuard>> ModeGuard::NoEcho(int fd) {
  auto state = change(fd, false);
  if (!state) return std::unexpected(state.error());
  return std::unique_ptr<ModeGuard>(new ModeGuard(std::move(*state)));
}

util::Result<std::unique_ptr<ModeGuard>> ModeGuard::Raw(int fd) {
  auto state = change(fd, true);
  if (!state) return std::unexpected(state.error());
  return std::unique_ptr<ModeGuard>(new ModeGuard(std::move(*state)));
}

}  // namespace term
