// A system with no thread to give, for as long as the object lives: every
// thread the daemon asks for is refused as a process limit refuses it.
#pragma once

#include <cerrno>
#include <functional>
#include <system_error>
#include <thread>

#include "daemon/tasks.h"

namespace daemon_test {

inline std::thread refuseThread(std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category()); }

class RefusedThreads {
 public:
  RefusedThreads() : previous_(qvdaemon::SetThreadMaker(refuseThread)) {}
  ~RefusedThreads() { qvdaemon::SetThreadMaker(previous_); }
  RefusedThreads(const RefusedThreads&) = delete;
  RefusedThreads& operator=(const RefusedThreads&) = delete;

 private:
  qvdaemon::ThreadMaker previous_;
};

}  // namespace daemon_test
