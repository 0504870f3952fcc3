// The worker and blocking pools behind the account commands.
#include "app/task_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace ambertide::app {
namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, RunsTasksOffTheCallingThread) {
  TaskRuntime runtime(2, 2);
  std::promise<std::thread::id> ran;
  auto future = ran.get_future();
  ASSERT_TRUE(runtime.spawn([&] { ran.set_value(std::this_thread::get_id()); }));
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
  EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(TaskRuntime, AWorkerWaitsOnTheBlockingPoolWithoutTakingAWorker) {
  // One worker only: the blocking job must not need it.
  TaskRuntime runtime(1, 1);
  std::promise<int> answered;
  auto future = answered.get_future();
  ASSERT_TRUE(runtime.spawn([&] {
    auto scan = runtime.run_blocking([] { return 42; });
    answered.set_value(scan.get());
  }));
  ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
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
  EXPECT_THROW(refused.get(), std::runtime_error);
  runtime.join();  // a second join does nothing
}

TEST(TaskRuntime, AThrowingTaskDoesNotStopThePool) {
  TaskRuntime runtime(1, 1);
  ASSERT_TRUE(runtime.spawn([] { throw std::runtime_error("task failed"); }));
  std::promise<void> ran;
  auto future = ran.get_future();
  ASSERT_TRUE(runtime.spawn([&] { ran.set_value(); }));
  EXPECT_EQ(future.wait_for(60s), std::future_status::ready);
  auto failed = runtime.run_blocking([]() -> int { throw std::logic_error("blocking failed"); });
  EXPECT_THROW(failed.get(), std::logic_error);
}

TEST(TaskRuntime, StopWithinEndsTasksThatWatchTheTokenAndGivesUpOnOthers) {
  {
    // A task that waits on what the token ends: the stop ends it, and the pools are joined.
    TaskRuntime runtime(1, 1);
    std::promise<void> waiting;
    ASSERT_TRUE(runtime.spawn_blocking([&, token = runtime.stop_token()] {
      waiting.set_value();
      while (!token.stop_requested()) std::this_thread::sleep_for(1ms);
    }));
    waiting.get_future().wait();
    EXPECT_TRUE(runtime.stop_within(60s));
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
