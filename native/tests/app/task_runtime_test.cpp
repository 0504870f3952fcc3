// The worker and blocking pools behind the account commands.
#include "app/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "support/eventually.h"

namespace ambertide::app {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, RunsTasksOffTheCallingThread) {
  TaskRuntime runtime(2, 2);
  std::promise<std::thread::id> ran;
  auto future = ran.get_future();
  ASSERT_TRUE(runtime.spawn([&] { ran.set_value(std::this_thread::get_id()); }));
  ASSERT_TRUE(test::ready(future));
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(TaskRuntime, AWorkerWaitsOnTheBlockingPoolWithoutTakingAWorker) {
  // One worker only: the blocking job must not need it. The worker's wait is
  // bounded too, so that a runtime that hangs there can still be joined; the
  // promise outlives the runtime for it.
  std::promise<int> answered;
  auto future = answered.get_future();
  TaskRuntime runtime(1, 1);
  ASSERT_TRUE(runtime.spawn([&] {
    auto scan = runtime.run_blocking([] { return 42; });
    answered.set_value(test::ready(scan) ? scan.get() : -1);
  }));
  ASSERT_TRUE(test::ready(future));
  EXPECT_EQ(future.get(), 42);
}

TEST(TaskRuntime, JoinWaitsForQueuedTasksThenRefusesNewOnes) {
  TaskRuntime runtime(1, 1);
  std::atomic<int> done{0};
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(runtime.spawn([&] {
      std::this_thread::sleep_for(1ms);
      ++done;
    }));
  }
  runtime.join();
  EXPECT_EQ(done.load(), 20);
  EXPECT_EQ(runtime.spawn([] {}).error(), "the task runtime has stopped");
  EXPECT_EQ(runtime.spawn_blocking([] {}).error(), "the task runtime has stopped");
  auto refused = runtime.run_blocking([] { return 1; });
  ASSERT_TRUE(test::ready(refused));
  EXPECT_THROW(refused.get(), std::runtime_error);
  runtime.join();  // a second join does nothing
}

TEST(TaskRuntime, AThrowingTaskDoesNotStopThePool) {
  TaskRuntime runtime(1, 1);
  ASSERT_TRUE(runtime.spawn([] { throw std::runtime_error("task failed"); }));
  std::promise<void> ran;
  auto future = ran.get_future();
  ASSERT_TRUE(runtime.spawn([&] { ran.set_value(); }));
  EXPECT_TRUE(test::ready(future));
  auto failed = runtime.run_blocking([]() -> int { throw std::logic_error("blocking failed"); });
  ASSERT_TRUE(test::ready(failed));
  EXPECT_THROW(failed.get(), std::logic_error);
}

TEST(TaskRuntime, StopWithinEndsTasksThatWatchTheTokenAndGivesUpOnOthers) {
  {
    // A task that waits on what the token ends: the stop ends it, and the pools are joined.
    TaskRuntime runtime(1, 1);
    std::promise<void> waiting;
    auto started = waiting.get_future();
    ASSERT_TRUE(runtime.spawn_blocking([&, token = runtime.stop_token()] {
      waiting.set_value();
      while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
    }));
    // Stopped whether or not it started, so that a failure is not a hang.
    const bool running = test::ready(started);
    EXPECT_TRUE(runtime.stop_within(60s));
    ASSERT_TRUE(running) << "the task never started";
    EXPECT_FALSE(runtime.abandoned());
    EXPECT_EQ(runtime.spawn([] {}).error(), "the task runtime has stopped");
  }
  {
    // A task that ignores the token outlasts the grace: the runtime is abandoned.
    TaskRuntime runtime(1, 1);
    std::promise<void> release;
    auto released = release.get_future().share();
    ASSERT_TRUE(runtime.spawn([released] { released.wait(); }));
    EXPECT_FALSE(runtime.stop_within(50ms));
    EXPECT_TRUE(runtime.abandoned());
    EXPECT_EQ(runtime.spawn_blocking([] {}).error(), "the task runtime has stopped");
    // Once it has ended after all, the runtime still ends as usual.
    release.set_value();
    runtime.join();
  }
}

}  // namespace
}  // namespace ambertide::app
