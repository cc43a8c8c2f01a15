#include "daemon/tasks.h"

#include <thread>

namespace qvdaemon {

void TaskGroup::Go(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  std::thread([this, task = std::move(task)]() mutable {
    task();
    // What the task holds goes before the group may.
    task = nullptr;
    // Notified under the lock: the waiter cannot return, and destroy the
    // group, before this thread has let go of it.
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

void TaskGroup::Wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

}  // namespace qvdaemon
