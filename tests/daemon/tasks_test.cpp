/*
 * Checks that a refused thread start comes back as an error status, from TaskGroup::Run and from
 * StartThread alike, with RefusedThreads making every thread start fail while it lives.
 */
#include "daemon/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "thread_refusal.h"

namespace qvdaemon {
namespace tasks_test {

TEST(TaskGroup, AThreadTheSystemRefusesLeavesTheCountAndTheWaitAsTheyWere) {
  TaskGroup group;
  std::atomic<bool> ran{false};
  {
    daemon_test::RefusedThreads refused;
    util::Status started;
    // Run must turn the refusal into an error status rather than let the exception escape.
    EXPECT_NO_THROW(started = group.Run([&] { ran = true; }));
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().message, "cannot start thread: Resource temporarily unavailable");
    EXPECT_EQ(group.Running(), 0);
  }
  // Nothing is waited for that never ran.
  group.Wait();
  EXPECT_FALSE(ran);

  // Threads to be had again: tasks run and are waited for.
  std::atomic<bool> release{false};
  ASSERT_TRUE(group.Run([&] {
    while (!release) std::this_thread::yield();
    ran = true;
  }));
  EXPECT_EQ(group.Running(), 1);
  // A deadline of now passes while the task still spins, so WaitUntil returns false.
  EXPECT_FALSE(group.WaitUntil(std::chrono::steady_clock::now()));
  release = true;
  group.Wait();
  EXPECT_TRUE(ran);
  EXPECT_EQ(group.Running(), 0);
}

TEST(StartThread, ARefusalComesBackAsAnError) {
  daemon_test::RefusedThreads refused;
  auto thread = StartThread([] {});
  ASSERT_FALSE(thread.has_value());
  EXPECT_EQ(thread.error().message, "cannot start thread: Resource temporarily unavailable");
}

}  // namespace
}  // namespace qvdaemon
