/*
 * Tests the queue that holds device arrival and removal signals before they are released.
 * coalesce_pending_signal folds a repeat of the same key and kind into that key's newest entry
 * while the repeat is less than 2000 ms after the entry's first signal. take_due_signals and
 * release_all_pending turn entries into signals ordered by first time, adding a count when repeats
 * were merged. upgrade_queued_connect lets a later rescan strengthen a queued arrival,
 * mark_after_resume tags signals seen soon after a resume, handle_device_notification turns
 * interface paths into queued entries, and initial_adapter_map builds the adapter map from a
 * snapshot.
 */
#include "observe/pending_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "observe/adapter_map.h"
#include "test_devices.h"

namespace ambertide::observe {
namespace {

using store::Association;
using store::Signal;
using store::SignalKind;

using testing::receiver;

// Builds a signal from the pnp source with an empty JSON object as detail and the given
// association, which defaults to none.
Signal device_signal(SignalKind kind, std::int64_t at,
                     Association association = Association::none) {
  Signal s = build_signal(kind, "pnp", at, nlohmann::json::object());
  s.association = association;
  return s;
}

Signal connect_at(std::int64_t at) {
  return device_signal(SignalKind::device_connected, at);
}

// Arrivals at 0, 500 and 1900 all lie within 2000 ms of the first, so they form one entry due at 0
// + 2000. At 1999 nothing leaves; at 2000 the entry is released with first time 0 and a count of
// 3, after which the queue has no deadline.
TEST(Coalescing, RepeatsWithinTheWindowBecomeOneSignalWithACount) {
  PendingQueue queue;
  for (std::int64_t at : {0, 500, 1900})
    coalesce_pending_signal(queue, "usb:046D:C52B", connect_at(at));
  ASSERT_EQ(queue.entries.size(), 1u);
  EXPECT_EQ(next_pending_deadline(queue), 2000);
  EXPECT_TRUE(take_due_signals(queue, 1999).empty());

  const auto released = take_due_signals(queue, 2000);
  ASSERT_EQ(released.size(), 1u);
  EXPECT_EQ(released[0].observed_at, 0);
  EXPECT_EQ(released[0].detail, (nlohmann::json{{"count", 3}}));
  EXPECT_TRUE(queue.entries.empty());
  EXPECT_FALSE(next_pending_deadline(queue));
}

TEST(Coalescing, NewEntryAtTheWindowOrAfterAKindChange) {
  struct Case {
    std::vector<std::pair<SignalKind, std::int64_t>> signals;
    std::size_t entries;
  };
  const auto on = SignalKind::device_connected;
  const auto off = SignalKind::device_disconnected;
  // An arrival at 2000 is exactly one window after the first and opens a second entry, while one
  // at 1999 merges. A kind change opens an entry: in the third case the arrival at 200 does not
  // merge with the one at 0, because the removal at 100 became the key's newest entry. In the
  // fourth case the two removals merge.
  const std::vector<Case> cases = {
      {{{on, 0}, {on, 2000}}, 2},
      {{{on, 0}, {on, 1999}}, 1},
      {{{on, 0}, {off, 100}, {on, 200}}, 3},  // only the newest entry of the key is merged into
      {{{on, 0}, {off, 100}, {off, 300}}, 2},
  };
  for (const auto& c : cases) {
    PendingQueue queue;
    for (const auto& [kind, at] : c.signals)
      coalesce_pending_signal(queue, "k", device_signal(kind, at));
    EXPECT_EQ(queue.entries.size(), c.entries);
  }
}

// Here model outranks none and exact outranks model. The weaker arrival keeps the entry's name and
// association and only fills the empty category. The exact one replaces key, name and association
// but keeps the category it lacks, while observed_at stays at the first signal's 0 and repeats
// counts the two merges.
TEST(Coalescing, StrongerSignalTakesOverDeviceFieldsWeakerOnlyFillsGaps) {
  PendingQueue queue;
  Signal first = device_signal(SignalKind::device_connected, 0, Association::model);
  first.device_name = "Receiver";
  coalesce_pending_signal(queue, "k", first);

  Signal weaker = device_signal(SignalKind::device_connected, 10, Association::none);
  weaker.device_name = "Other";
  weaker.category = "mouse";
  coalesce_pending_signal(queue, "k", weaker);
  EXPECT_EQ(queue.entries[0].signal.device_name, "Receiver");
  EXPECT_EQ(queue.entries[0].signal.category, "mouse");
  EXPECT_EQ(queue.entries[0].signal.association, Association::model);

  Signal stronger = device_signal(SignalKind::device_connected, 20, Association::exact);
  stronger.device_key = "046D:C52B";
  stronger.device_name = "Unifying Receiver";
  stronger.detail = nlohmann::json{{"after_resume", true}};
  coalesce_pending_signal(queue, "k", stronger);
  const Signal& merged = queue.entries[0].signal;
  EXPECT_EQ(merged.association, Association::exact);
  EXPECT_EQ(merged.device_key, "046D:C52B");
  EXPECT_EQ(merged.device_name, "Unifying Receiver");
  EXPECT_EQ(merged.category, "mouse");  // absent in the stronger signal: kept
  EXPECT_EQ(merged.observed_at, 0);
  EXPECT_FALSE(merged.detail);  // the later signals' details are dropped
  EXPECT_EQ(queue.entries[0].repeats, 2u);
}

TEST(Coalescing, RepeatCountStopsAtItsMaximum) {
  PendingQueue queue;
  coalesce_pending_signal(queue, "k", connect_at(0));
  // Setting repeats directly to one below max_repeats lets two merges test the cap: the first
  // reaches it, the second leaves it there, and the count written into detail is max_repeats as
  // well.
  queue.entries[0].repeats = max_repeats - 1;
  coalesce_pending_signal(queue, "k", connect_at(1));
  coalesce_pending_signal(queue, "k", connect_at(2));
  EXPECT_EQ(queue.entries[0].repeats, max_repeats);
  EXPECT_EQ(bump_detail_count(queue.entries[0]).detail, (nlohmann::json{{"count", max_repeats}}));
}

TEST(Release, OrdersByFirstTimeAndCountsOnlyRepeats) {
  PendingQueue queue;
  Signal later = connect_at(1000);
  // On release, the preset count of 9 is replaced by the entry's own count of 2, while the other
  // detail field, candidates, is kept.
  later.detail = nlohmann::json{{"count", 9}, {"candidates", 2}};
  coalesce_pending_signal(queue, "a", later);
  // Entry b starts at 500, before a at 1000, so it is released first although it was queued
  // second.
  coalesce_pending_signal(queue, "b", connect_at(500));
  coalesce_pending_signal(queue, "a", connect_at(1500));
  const auto released = release_all_pending(queue.entries);
  ASSERT_EQ(released.size(), 2u);
  EXPECT_EQ(released[0].observed_at, 500);
  EXPECT_FALSE(released[0].detail);  // a single notification carries no count
  EXPECT_EQ(released[1].detail, (nlohmann::json{{"candidates", 2}, {"count", 2}}));

  // Only the due part leaves the queue, in order of first time.
  EXPECT_EQ(take_due_signals(queue, 2500).size(), 1u);
  // At 2500 only b is due (500 + 2000); a, first seen at 1000, is due at 3000 and stays queued.
  ASSERT_EQ(queue.entries.size(), 1u);
  EXPECT_EQ(queue.entries[0].key, "a");
}

TEST(AfterResume, MarksSignalsUpTo30SecondsAfterTheResume) {
  const std::int64_t resume = 100'000;
  struct Case {
    std::optional<std::int64_t> resume;
    std::int64_t at;
    bool marked;
  };
  // Signals at the resume time and exactly 30000 ms later are marked; signals 30001 ms later, 1 ms
  // before, or with no resume time are not.
  for (const Case& c : std::vector<Case>{{resume, resume, true},
                                         {resume, resume + 30'000, true},
                                         {resume, resume + 30'001, false},
                                         {resume, resume - 1, false},
                                         {std::nullopt, resume, false}}) {
    const Signal marked = mark_after_resume(connect_at(c.at), c.resume);
    EXPECT_EQ(marked.detail == nlohmann::json({{"after_resume", true}}), c.marked) << c.at;
  }
  Signal with_detail = connect_at(resume);
  with_detail.detail = nlohmann::json{{"candidates", 2}};
  EXPECT_EQ(mark_after_resume(with_detail, resume).detail,
            (nlohmann::json{{"after_resume", true}, {"candidates", 2}}));
}

TEST(Upgrade, RescanResolutionUpgradesOnlyWeakerQueuedArrivals) {
  const discovery::AssociationResult exact{"k",        "046D:C52B", "Unifying Receiver",
                                           "receiver", 1,           Association::exact};
  const discovery::AssociationResult model{"k", std::nullopt,      "Receiver", "receiver",
                                           2,   Association::model};
  struct Case {
    Association queued;
    const discovery::AssociationResult* found;
    Association after;
  };
  // A rescan result replaces the queued arrival's key, name and category only when its association
  // is stronger; an equal or weaker one leaves the signal exactly as queued. The call returns true
  // in each case because an arrival for the key is queued, and the queued candidates detail
  // survives either way.
  for (const Case& c : std::vector<Case>{{Association::none, &exact, Association::exact},
                                         {Association::none, &model, Association::model},
                                         {Association::model, &exact, Association::exact},
                                         {Association::model, &model, Association::model},
                                         {Association::exact, &model, Association::exact}}) {
    PendingQueue queue;
    Signal queued = device_signal(SignalKind::device_connected, 0, c.queued);
    if (c.queued == Association::model) queued.device_name = "Old name";
    queued.detail = nlohmann::json{{"candidates", 3}};
    coalesce_pending_signal(queue, "k", queued);
    EXPECT_TRUE(upgrade_queued_connect(queue, "k", SignalKind::device_connected, *c.found));
    const Signal& now = queue.entries[0].signal;
    EXPECT_EQ(now.association, c.after);
    if (c.after != c.queued) {
      EXPECT_EQ(now.device_key, c.found->matched_key);
      EXPECT_EQ(now.device_name, c.found->product_name);
      EXPECT_EQ(now.category, c.found->category);
    } else {
      EXPECT_EQ(now, queued);
    }
    EXPECT_EQ(now.detail, (nlohmann::json{{"candidates", 3}}));
  }
  PendingQueue removals;
  coalesce_pending_signal(removals, "k", device_signal(SignalKind::device_disconnected, 0));
  // With only a removal queued under the key there is no arrival to upgrade, so the call returns
  // false.
  EXPECT_FALSE(upgrade_queued_connect(removals, "k", SignalKind::device_connected, exact));
}

TEST(DeviceNotification, QueuesUsbAndIdentifiedHidOnly) {
  const std::vector<discovery::LocalDevice> scan = {receiver("k"), receiver("k")};
  const auto index = discovery::build_association_index(scan, "k");
  PendingQueue queue;
  // Of these four arrivals only the receiver's USB interface path is queued; the USBSTOR path, the
  // HID path without a VID and PID, and a string that is not a path add nothing. The arrival at
  // 5000 lies within 30000 ms of the resume at 4000, so it is marked.
  handle_device_notification(true, testing::receiver_link(), 5'000, index, queue, 4'000);
  handle_device_notification(true,
                             "\\\\?\\USBSTOR#Disk&Ven_X#1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                             5'000, index, queue, std::nullopt);
  handle_device_notification(true,
                             "\\\\?\\HID#ConvertedDevice#1#{4d1e55b2-f16f-11cf-88cb-001111000030}",
                             5'000, index, queue, std::nullopt);
  handle_device_notification(true, "not a path", 5'000, index, queue, std::nullopt);
  ASSERT_EQ(queue.entries.size(), 1u);
  const PendingSignal& entry = queue.entries[0];
  EXPECT_EQ(entry.key, "usb:046D:C52B");
  EXPECT_EQ(entry.signal.source, "pnp");
  EXPECT_EQ(entry.signal.kind, SignalKind::device_connected);
  EXPECT_EQ(entry.signal.association, Association::model);
  EXPECT_FALSE(entry.signal.device_key);  // two candidates: no single key
  EXPECT_EQ(entry.signal.device_name, "Unifying Receiver");
  EXPECT_EQ(entry.signal.detail, (nlohmann::json{{"after_resume", true}, {"candidates", 2}}));

  // A removal on the receiver's HID interface maps to the same usb:046D:C52B key, but as a
  // different kind it opens a second entry instead of merging.
  handle_device_notification(
      false, "\\\\?\\HID#VID_046D&PID_C52B&MI_01#7&1#{4d1e55b2-f16f-11cf-88cb-001111000030}", 5'100,
      index, queue, std::nullopt);
  ASSERT_EQ(queue.entries.size(), 2u);
  EXPECT_EQ(queue.entries[1].key, "usb:046D:C52B");
  EXPECT_EQ(queue.entries[1].signal.kind, SignalKind::device_disconnected);
}

TEST(AdapterMap, LaterEntryWins) {
  // Adapter 7 is listed twice and its later state, false, replaces the earlier true; an empty
  // snapshot yields an empty map.
  const std::vector<platform::AdapterState> snapshot = {{7, true}, {9, false}, {7, false}};
  EXPECT_EQ(initial_adapter_map(snapshot), (AdapterMap{{7, false}, {9, false}}));
  EXPECT_TRUE(initial_adapter_map({}).empty());
}

}  // namespace
}  // namespace ambertide::observe
