/*
 * Exercises the channel from make_channel: senders can be copied and reset, the receiver can be
 * moved, and either side going away disconnects the other. Queued items still drain before the
 * receiver sees that every sender is gone, and items from several threads arrive complete and in
 * each sender's own order.
 */
#include "observe/channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace ambertide::observe {
namespace {

using std::chrono::milliseconds;

TEST(Channel, QueuedItemsComeBeforeTheNewsThatEverySenderIsGone) {
  auto [tx, rx] = make_channel<int>();
  Sender<int> second = tx;
  EXPECT_TRUE(tx.send(1));
  EXPECT_TRUE(second.send(2));
  tx.reset();
  EXPECT_FALSE(tx.send(3));  // a reset sender sends nothing
  EXPECT_EQ(rx.try_receive().value, 1);
  EXPECT_EQ(rx.receive_for(milliseconds(0)).value, 2);
  // Both senders are still alive here, so an empty queue is reported as empty by try_receive but
  // as timed_out by a zero wait, not as disconnected.
  EXPECT_EQ(rx.try_receive().status, ReceiveStatus::empty);
  EXPECT_EQ(rx.receive_for(milliseconds(0)).status, ReceiveStatus::timed_out);
  second.reset();
  // Only now, with the copy reset too, are no senders left; resetting tx alone above kept one live
  // sender and the channel open.
  EXPECT_EQ(rx.try_receive().status, ReceiveStatus::disconnected);
  EXPECT_EQ(rx.receive_for(milliseconds(0)).status, ReceiveStatus::disconnected);
}

TEST(Channel, SendsFailOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  { auto dropped = std::move(rx); }
  EXPECT_FALSE(tx.send(1));

  // A receiver moved over another closes the channel it held.
  auto [old_tx, old_rx] = make_channel<int>();
  auto [new_tx, new_rx] = make_channel<int>();
  // Move-assigning over old_rx drops the receiver of the first channel, so its sender fails while
  // the moved-in one keeps working.
  old_rx = std::move(new_rx);
  EXPECT_FALSE(old_tx.send(1));
  EXPECT_TRUE(new_tx.send(2));
  EXPECT_EQ(old_rx.try_receive().value, 2);
}

TEST(Channel, ItemsFromManyThreadsAllArriveInEachSendersOrder) {
  constexpr int threads = 4;
  constexpr int per_thread = 500;
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> producers;
  for (int t = 0; t < threads; ++t) {
    producers.emplace_back([sender = tx, t]() mutable {
      for (int i = 0; i < per_thread; ++i) sender.send({t, i});
    });
  }
  // The threads hold copies, so the original sender must be reset here; otherwise one sender would
  // outlive the producers and the loop would wait out its 60 s limit instead of ending on
  // disconnected.
  tx.reset();
  std::vector<int> next(threads, 0);
  int received = 0;
  for (;;) {
    auto item = rx.receive_for(milliseconds(60'000));
    if (item.status == ReceiveStatus::disconnected) break;
    ASSERT_EQ(item.status, ReceiveStatus::received);
    auto [t, i] = *item.value;
    EXPECT_EQ(i, next[t]++);
    ++received;
  }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(received, threads * per_thread);
}

}  // namespace
}  // namespace ambertide::observe
