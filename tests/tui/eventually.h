// Bounded polling for what background threads do: a workspace's shell
// ending, a file it writes.
#pragma once

#include <chrono>
#include <thread>

namespace tui_testing {

// Polls `done` every 10 ms for up to ten seconds; its last answer.
template <typename F>
bool eventually(F&& done) {
  using namespace std::chrono_literals;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return done();
}

}  // namespace tui_testing
