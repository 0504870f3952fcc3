#include <gtest/gtest.h>

#include <array>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "platform/single_instance.h"
#include "support/eventually.h"

namespace ambertide::platform {
namespace {

// Collects hand-overs from the listener thread.
struct Received {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SecondStart> starts;

  // Takes each start at once, as a main thread with nothing else to do.
  SecondStartHandler handler() {
    return [this](SecondStart start, SecondStartReply reply) {
      {
        std::lock_guard lock(mutex);
        starts.push_back(std::move(start));
      }
      arrived.notify_all();
      reply.taken();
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
  ASSERT_TRUE(test::ready(second));
  const auto claimed = second.get();
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_NE(*claimed, nullptr);
  EXPECT_TRUE(received.starts.empty());
}

// A start that reached the listener but whose main thread never took it: the
// loop ended with the start still queued, took it only afterwards, or dropped
// it. The start is not told to end but waits, and runs as the first.
TEST(SingleInstanceWin32, AStartTheMainThreadNeverTookWaitsAndRunsAsTheFirst) {
  enum class Left { queued, taken_after_the_end, dropped };
  for (const Left left : {Left::queued, Left::taken_after_the_end, Left::dropped}) {
    SCOPED_TRACE(static_cast<int>(left));
    // Declared first so that it goes last, after the first and the reply it may wait on.
    std::future<util::Result<std::unique_ptr<InstanceGuard>>> second;
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<SecondStartReply> queued;
    auto first = claim_single_instance("ambertide.test.f", {{"prog"}, "C:\\"},
                                       [&](SecondStart, SecondStartReply reply) {
                                         {
                                           std::lock_guard lock(mutex);
                                           queued = std::move(reply);
                                         }
                                         arrived.notify_all();
                                       });
    ASSERT_TRUE(first && *first);
    second = std::async(std::launch::async, [] {
      return claim_single_instance("ambertide.test.f", {{"prog", "x"}, "C:\\"}, {});
    });
    {
      std::unique_lock lock(mutex);
      ASSERT_TRUE(
          arrived.wait_for(lock, std::chrono::seconds(10), [&] { return queued.has_value(); }));
    }
    switch (left) {
      case Left::queued:
        (*first)->close_hand_over();
        break;
      case Left::taken_after_the_end:
        (*first)->close_hand_over();
        queued->taken();
        break;
      case Left::dropped:
        queued.reset();
        (*first)->close_hand_over();
        break;
    }
    first->reset();
    ASSERT_TRUE(test::ready(second));
    const auto claimed = second.get();
    ASSERT_TRUE(claimed) << claimed.error();
    EXPECT_NE(*claimed, nullptr) << "told to end by an instance that never took it";
    queued.reset();  // a reply may outlive the guard it answers
  }
}

TEST(SingleInstanceWin32, StartsWaitAsLongAsTheEndingOneHoldsItsClaimThenOneIsFirstForTheOthers) {
  Received ending;
  auto first = claim_single_instance("ambertide.test.g", {{"prog"}, "C:\\"}, ending.handler());
  ASSERT_TRUE(first && *first);
  (*first)->close_hand_over();
  std::array<Received, 3> received;
  std::vector<std::future<util::Result<std::unique_ptr<InstanceGuard>>>> starts;
  for (std::size_t i = 0; i < received.size(); ++i) {
    starts.push_back(std::async(std::launch::async, [&received, i] {
      return claim_single_instance("ambertide.test.g", {{"prog", std::to_string(i)}, "C:\\"},
                                   received[i].handler());
    }));
  }
  // Longer than a start gives an instance that does not answer at all.
  EXPECT_EQ(starts[0].wait_for(std::chrono::milliseconds(hand_over_timeout_ms + 1500)),
            std::future_status::timeout);
  for (auto& start : starts) {
    EXPECT_EQ(start.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  }
  first->reset();

  std::vector<std::unique_ptr<InstanceGuard>> guards;
  for (auto& start : starts) {
    ASSERT_TRUE(test::ready(start));
    auto claimed = start.get();
    ASSERT_TRUE(claimed) << claimed.error();
    guards.push_back(std::move(*claimed));
  }
  std::size_t firsts = 0;
  for (std::size_t i = 0; i < guards.size(); ++i) {
    if (guards[i] == nullptr) continue;
    ++firsts;
    ASSERT_EQ(received[i].starts.size(), 2u);
    for (const auto& start : received[i].starts) EXPECT_NE(start.args[1], std::to_string(i));
  }
  EXPECT_EQ(firsts, 1u);
  EXPECT_TRUE(ending.starts.empty());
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
