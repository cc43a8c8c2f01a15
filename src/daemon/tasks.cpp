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

util::Status TaskGroup::Run(std::function<void()> task) {
  // A long-lived group (a connection per task) must not pile up ended
  // threads.
  reap(false);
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
    std::lock_guard lock(mu_);
    finished_.push_back(std::this_thread::get_id());
    if (--running_ == 0) idle_.notify_all();
  });
  std::lock_guard lock(mu_);
  if (!thread) {
    if (--running_ == 0) idle_.notify_all();
    return std::unexpected(thread.error());
  }
  auto id = thread->get_id();
  threads_.emplace(id, std::move(*thread));
  return {};
}

void TaskGroup::reap(bool all) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mu_);
    if (all) {
      for (auto& [id, thread] : threads_) ended.push_back(std::move(thread));
      threads_.clear();
      finished_.clear();
    } else {
      // A thread can finish before the call that started it has filed it;
      // its ID waits here until then.
      std::erase_if(finished_, [&](const std::thread::id& id) {
        auto it = threads_.find(id);
        if (it == threads_.end()) return false;
        ended.push_back(std::move(it->second));
        threads_.erase(it);
        return true;
      });
    }
  }
  for (auto& thread : ended) thread.join();
}

void TaskGroup::Wait() {
  {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return running_ == 0; });
  }
  reap(true);
}

bool TaskGroup::WaitUntil(std::chrono::steady_clock::time_point deadline) {
  {
    std::unique_lock lock(mu_);
    if (!idle_.wait_until(lock, deadline, [&] { return running_ == 0; })) return false;
  }
  reap(true);
  return true;
}

int TaskGroup::Running() const {
  std::lock_guard lock(mu_);
  return running_;
}

}  // namespace qvdaemon
