// Cancellation shared down a tree of tasks. The daemon owns the root; every
// agent gets a child of it, so stopping the daemon stops every agent, while
// stopping one agent leaves the rest running.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qvdaemon {

class Context {
 public:
  // A new root that nothing else cancels.
  static Context Background();

  // A context cancelled with this one, or on its own.
  Context Child() const;

  // Idempotent; the first call wins and runs the callbacks.
  void Cancel() const;
  bool Cancelled() const;

  // Waits until cancelled or until `timeout` passes; true when cancelled.
  bool WaitFor(std::chrono::milliseconds timeout) const;
  void Wait() const;

  // Runs `callback` once when the context is cancelled (at once when it
  // already is). Callbacks run on the cancelling thread, without locks held,
  // in the order given and before any child is cancelled.
  void OnCancel(std::function<void()> callback) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace qvdaemon
