#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "platform/single_instance.h"

namespace ambertide::platform {
namespace {

// Collects hand-overs from the listener thread.
struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SecondStart> starts;

  SecondStartHandler handler() {
    return [this](SecondStart start) {
      std::lock_guard lock(mutex);
      starts.push_back(std::move(start));
      arrived.notify_all();
    };
  }
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return starts.size() >= count; });
  }
};

TEST(SingleInstanceWin32, TheSecondStartHandsItsArgumentsToTheFirst) {
  Received received;
  auto first = claim_single_instance("ambertide.test.a", {{"prog"}, "C:\\"}, received.handler());
  ASSERT_TRUE(first) << first.error();
  ASSERT_NE(*first, nullptr);

  const SecondStart mine{{"prog.exe", "--minimized", "ü \"quoted\""}, "C:\\Users\\Työ"};
  auto second = claim_single_instance("ambertide.test.a", mine, {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, nullptr);
  ASSERT_TRUE(received.wait_for(1));
  EXPECT_EQ(received.starts[0].args, mine.args);
  EXPECT_EQ(received.starts[0].cwd, mine.cwd);

  // The pipe serves one hand-over after another.
  auto third = claim_single_instance("ambertide.test.a", {{"prog.exe"}, "D:\\"}, {});
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(*third, nullptr);
  ASSERT_TRUE(received.wait_for(2));
  EXPECT_EQ(received.starts[1].cwd, "D:\\");

  auto other = claim_single_instance("ambertide.test.b", {{"prog"}, "C:\\"}, {});
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(*other, nullptr);
}

TEST(SingleInstanceWin32, AStartWhileTheFirstIsEndingWaitsForItAndRunsAsTheFirst) {
  Received received;
  auto first = claim_single_instance("ambertide.test.e", {{"prog"}, "C:\\"}, received.handler());
  ASSERT_TRUE(first && *first);
  (*first)->close_hand_over();
  auto second = std::async(std::launch::async, [] {
    return claim_single_instance("ambertide.test.e", {{"prog", "x"}, "C:\\"}, {});
  });
  // Neither handed over nor first while the ending one holds its claim.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  first->reset();
  const auto claimed = second.get();
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_NE(*claimed, nullptr);
  EXPECT_TRUE(received.starts.empty());
}

TEST(SingleInstanceWin32, TheNameIsFreeAgainOnceTheFirstEnds) {
  {
    auto first = claim_single_instance("ambertide.test.c", {{"prog"}, "C:\\"}, {});
    ASSERT_TRUE(first) << first.error();
    ASSERT_NE(*first, nullptr);
  }
  Received received;
  auto again = claim_single_instance("ambertide.test.c", {{"prog"}, "C:\\"}, received.handler());
  ASSERT_TRUE(again) << again.error();
  ASSERT_NE(*again, nullptr);
  auto second = claim_single_instance("ambertide.test.c", {{"prog", "x"}, "C:\\"}, {});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, nullptr);
  EXPECT_TRUE(received.wait_for(1));
}

}  // namespace
}  // namespace ambertide::platform
