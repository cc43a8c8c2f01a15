// Background tasks that their owner waits for before it goes away: a task
// must never outlive the objects it uses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "util/result.h"

namespace qvdaemon {

// How threads are made. The system may refuse one (a process limit, no
// memory); tests put in a maker that refuses, to see each caller cope.
using ThreadMaker = std::thread (*)(std::function<void()> body);
// Returns the maker it replaces.
ThreadMaker SetThreadMaker(ThreadMaker maker);

// A new thread running `body`, or "cannot start thread: ..." when the system
// gives none; `body` then never runs. Never throws.
util::Result<std::thread> StartThread(std::function<void()> body);

class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup() { Wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Runs `task` on a thread of its own. When no thread can be had the task
  // does not run, is not counted, and the caller learns why.
  [[nodiscard]] util::Status Run(std::function<void()> task);
  // Until every task started so far has returned and its thread has ended.
  void Wait();
  // As Wait, but no later than `deadline`; whether every task had returned.
  bool WaitUntil(std::chrono::steady_clock::time_point deadline);
  // Tasks started and not yet returned.
  int Running() const;

 private:
  // Joins the threads whose tasks have returned.
  void reap(bool all);

  mutable std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
  // Threads are joined, never detached: once Wait returns, no thread of the
  // group runs any code, not even its own ending, which a process on its way
  // out must not race with.
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread::id> finished_;
};

}  // namespace qvdaemon
