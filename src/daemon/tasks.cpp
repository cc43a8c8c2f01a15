#include "daemon/tasks.h"

#include <atomic>
#include <new>
#include <system_error>

#include <fmt/format.h>

namespace qvdaemon {
namespace {

std::thread makeThread(std::function<void()> body) { return std::thread(std::move(body)); }

std::atomic<ThreadMaker> gMaker{makeThread};

}  // namespace

ThreadMaker SetThreadMaker(ThreadMaker maker) { return gMaker.exchange(maker ? maker : makeThread); }

util::Result<std::thread> StartThread(std::function<void()> body) {
  try {
    return gMaker.load()(std::move(body));
  } catch (const std::system_error& e) {
    return util::fail(fmt::format("cannot start thread: {}", e.code().message()));
  } catch (const std::bad_alloc&) {
    return util::fail("cannot start thread: out of memory");
  }
}

util::Status TaskGroup::Go(std::function<void()> task) {
  // Counted before the thread exists, so a waiter cannot miss a task that
  // is about to run; taken back at once when the thread never comes.
  {
    std::lock_guard lock(mu_);
    ++running_;
  }
  auto thread = StartThread([this, task = std::move(task)]() mutable {
    task();
    // What the task holds goes before the group may.
    task = nullptr;
    // Notified under the lock: the waiter cannot return, and destroy the
    // group, before this thread has let go of it.
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
  });
  if (!thread) {
    std::lock_guard lock(mu_);
    if (--running_ == 0) idle_.notify_all();
    return std::unexpected(thread.error());
  }
  thread->detach();
  return {};
}

void TaskGroup::Wait() {
  std::unique_lock lock(mu_);
  idle_.wait(lock, [&] { return running_ == 0; });
}

bool TaskGroup::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mu_);
  return idle_.wait_until(lock, deadline, [&] { return running_ == 0; });
}

int TaskGroup::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

}  // namespace qvdaemon
