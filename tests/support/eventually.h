// Bounded polling for what happens in another process or thread: a daemon
// coming up, a shell ending, a file being written. The limit is generous
// because a loaded machine running sanitizer builds in parallel is slow; a
// condition that holds costs no more than the time it takes.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

// Polls `done` until it holds or `limit` passes; its last answer.
template <typename F>
bool eventually(F&& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace testing_support
