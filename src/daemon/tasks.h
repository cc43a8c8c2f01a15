// Background tasks that their owner waits for before it goes away: a task
// must never outlive the objects it uses.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

namespace qvdaemon {

class TaskGroup {
 public:
  TaskGroup() = default;
  ~TaskGroup() { Wait(); }
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // Runs `task` on a thread of its own.
  void Go(std::function<void()> task);
  // Until every task started so far has returned.
  void Wait();

 private:
  std::mutex mu_;
  std::condition_variable idle_;
  int running_ = 0;
};

}  // namespace qvdaemon
