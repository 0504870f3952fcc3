// One USB receiver drops out and comes back three times within a few minutes:
// from the notifications to a stored suggestion and one change callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_observer.h"
#include "suggest/candidate_store.h"
#include "test_devices.h"

namespace ambertide::observe {
namespace {

using store::Association;
using store::SignalKind;
using testing::ScriptedObserver;

const Guid usb_device_class{
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

TEST(DeviceEventRoad, ThreeDropsAndReturnsBecomeOneReadySuggestion) {
  ScriptedObserver o;
  o.scanner->devices = {testing::receiver("user-1", {1})};
  o.start();  // the shell starts the observer with an empty list: it scans at once

  // Dropped on port 1, back on port 2, and twice more, past the start window.
  const std::vector<std::pair<std::int64_t, bool>> road = {{120'000, false}, {150'000, true},
                                                           {180'000, false}, {210'000, true},
                                                           {240'000, false}, {270'000, true}};
  for (const auto& [t, arrived] : road) {
    o.event(t, DeviceInterface{arrived, o.at(t), testing::receiver_link(t == 120'000 ? 1 : 2),
                               usb_device_class});
  }

  // The first return only matches the model of the scanned receiver...
  o.run_until(150'000);
  ASSERT_EQ(o.state->queue.entries.size(), 1u);
  EXPECT_EQ(o.state->queue.entries[0].key, "usb:046D:C52B");
  EXPECT_EQ(o.state->queue.entries[0].signal.association, Association::model);
  // ...until the rescan 1500 ms later sees it on its new port.
  o.scanner->devices = {testing::receiver("user-1", {1, 2})};
  o.run_until(151'500);
  EXPECT_EQ(o.state->queue.entries[0].signal.association, Association::exact);

  o.run_until(420'000);  // 150 s of quiet: the cluster is still open
  EXPECT_TRUE(o.notified.empty());
  o.run_until(480'000);  // the heartbeat after 180 s of quiet closes it
  EXPECT_EQ(o.notified, (std::vector<std::uint64_t>{1}));

  auto reader = store::open_store(o.db_path());
  ASSERT_TRUE(reader);
  auto open = suggest::list_candidates(*reader, suggest::open_statuses);
  ASSERT_TRUE(open) << open.error();
  ASSERT_EQ(open->size(), 1u);
  const suggest::Candidate& c = open->front();
  EXPECT_EQ(c.status, suggest::CandidateStatus::ready);
  EXPECT_EQ(c.detector, suggest::Detector::reconnect_cycles);
  EXPECT_EQ(c.device_key, "046D:C52B");
  EXPECT_EQ(c.device_name, "Unifying Receiver");
  EXPECT_EQ(c.counts.cycles, 3u);
  EXPECT_EQ(c.window_start, o.at(120'000));
  EXPECT_EQ(c.window_end, o.at(270'000));
  EXPECT_EQ(c.signal_ids.size(), 6u);
  EXPECT_EQ(c.reasons.front(), "exact_device");

  o.stop_at(500'000);
  std::vector<SignalKind> kinds;
  for (const auto& s : o.signals()) kinds.push_back(s.kind);
  EXPECT_EQ(kinds,
            (std::vector<SignalKind>{SignalKind::ruveriduz_started, SignalKind::device_disconnected,
                                     SignalKind::device_connected, SignalKind::device_disconnected,
                                     SignalKind::device_connected, SignalKind::device_disconnected,
                                     SignalKind::device_connected, SignalKind::ruveriduz_stopped}));
  EXPECT_EQ(o.notified.size(), 1u);
}

}  // namespace
}  // namespace ambertide::observe
