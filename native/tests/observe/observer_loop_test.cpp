/*
 * Drives the observer loop through ScriptedObserver. It queues events and control messages at
 * offsets from a start time, runs passes on its own clock, and exposes fake scanner, display,
 * device-status and notification services next to the store's signals, watcher log and meta rows.
 * The tests pin down the loop's timing: a rescan 1500 ms after the first device arrival, a display
 * re-read 500 ms after the last change, both pushed later by a resume, and a 60 000 ms heartbeat.
 * Other tests check how signals are merged, kept when a write fails, flushed at a stop, and how
 * maintenance prunes old rows in pieces.
 */
#include "observe/observer_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The receiver device under the user key "user-1", which most tests pass as the known device list.
discovery::LocalDevice receiver() {
  return testing::receiver("user-1", {1});
}

// The interface class on usb() events. The tests below also attach it to Bluetooth, storage and
// display paths, which shows that the path decides the handling and this class does not.
const Guid usb_device_class{
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// A device-interface arrival (true) or removal (false) at the given time, on the receiver's link
// path.
DeviceInterface usb(bool arrived, std::int64_t at) {
  return DeviceInterface{arrived, at, testing::receiver_link(), usb_device_class};
}

std::vector<SignalKind> kinds(const std::vector<store::Signal>& signals) {
  std::vector<SignalKind> out;
  for (const auto& s : signals) out.push_back(s.kind);
  return out;
}

// Keeps only the times of the scanner's calls and drops the user key each call was made with.
std::vector<std::int64_t> call_times(const testing::FakeScanner& scanner) {
  std::vector<std::int64_t> out;
  for (const auto& [at, key] : scanner.calls) out.push_back(at);
  return out;
}

// With an empty device list, the first pass scans after the shortest wait of 10 ms, and the
// device-status re-read runs at the same moment. With the receiver listed, nothing is due before
// the 60 000 ms heartbeat.
TEST(ObserverStart, EmptyFirstDeviceListScansAtOnce) {
  ScriptedObserver o;
  o.start();
  EXPECT_TRUE(o.scanner->calls.empty());
  o.pass();
  EXPECT_EQ(call_times(*o.scanner), (std::vector<std::int64_t>{o.at(10)}));  // the shortest wait
  EXPECT_EQ(o.device_status->rereads,
            (std::vector<std::int64_t>{o.at(10)}));  // the rescan ends with it

  ScriptedObserver listed;
  listed.start({receiver()});
  listed.pass();
  EXPECT_TRUE(listed.scanner->calls.empty());
  EXPECT_EQ(listed.now(), listed.at(60'000));  // nothing due before the heartbeat
}

// Watchers that report a failure at start are logged as not running, and those in the running set
// as started, ahead of the observer's own start line. Both baselines are taken for user-1, the
// started signal is recorded, and last_alive holds the start time.
TEST(ObserverStart, LogsWatchersLifecycleAndBaselines) {
  ScriptedObserver o;
  o.notifications->running = {"display"};
  o.notifications->at_start = {
      WatcherError{o.at(0), "devices", "CM_Register_Notification failed: CR 3"},
      WatcherError{o.at(0), "network", "NotifyIpInterfaceChange failed: 5"}};
  o.start();
  EXPECT_EQ(o.log(), (std::vector<std::string>{"devices: not running", "display: started",
                                               "network: not running", "observer: started"}));
  EXPECT_EQ(o.displays->baselines, (std::vector<std::string>{"user-1"}));
  EXPECT_EQ(o.device_status->baselines, (std::vector<std::string>{"user-1"}));
  EXPECT_EQ(kinds(o.signals()), (std::vector<SignalKind>{SignalKind::ruveriduz_started}));
  EXPECT_EQ(o.meta("last_alive"), std::to_string(o.at(0)));

  o.run_until(100);  // the watchers' failures arrive as events
  const auto log = o.log();
  // The two start failures are logged again with their messages once the loop handles them.
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
            (std::vector<std::string>{"devices: CM_Register_Notification failed: CR 3",
                                      "network: NotifyIpInterfaceChange failed: 5"}));
}

TEST(ObserverLoop, DisplayChangesDebounceToOneReread) {
  ScriptedObserver o;
  o.start({receiver()});
  // Each change comes 400 ms after the previous one, inside the 500 ms debounce. So only one
  // re-read runs, 500 ms after the last change at 2200.
  for (std::int64_t t : {1000, 1400, 1800, 2200}) o.event(t, DisplayChanged{o.at(t)});
  o.run_until(10'000);
  EXPECT_EQ(o.displays->rereads, (std::vector<std::int64_t>{o.at(2700)}));
}

TEST(ObserverLoop, DisplayRereadSignalsAreMarkedAfterAResumeAndRecorded) {
  ScriptedObserver o;
  o.start({receiver()});
  store::Signal connected;
  connected.kind = SignalKind::display_connected;
  connected.source = "display";
  connected.observed_at = o.at(3000);
  o.displays->next = {connected};
  // A resume at 1000 holds the display re-read until 3000, which is 2000 ms later, and the signal
  // that re-read produces carries after_resume.
  o.event(1000, Resumed{o.at(1000)});
  o.run_until(10'000);
  ASSERT_EQ(o.displays->rereads, (std::vector<std::int64_t>{o.at(3000)}));
  const auto signals = o.signals();
  ASSERT_EQ(kinds(signals),
            (std::vector<SignalKind>{SignalKind::ruveriduz_started, SignalKind::system_resumed,
                                     SignalKind::display_connected}));
  EXPECT_EQ(signals[2].detail, (nlohmann::json{{"after_resume", true}}));
}

TEST(ObserverLoop, ArrivalsScheduleOneRescanThatAResumeMovesAndUpgrades) {
  ScriptedObserver o;
  o.start({discovery::LocalDevice{}});  // a list without the receiver
  o.scanner->devices = {receiver()};
  // The first arrival fixes the rescan at 1000 + 1500 = 2500. The second arrival at 2000 joins
  // that rescan without moving it.
  o.event(1000, usb(true, o.at(1000)));
  o.event(2000, usb(true, o.at(2000)));
  o.run_until(2000);
  EXPECT_TRUE(o.scanner->calls.empty());
  o.run_until(2600);
  EXPECT_EQ(call_times(*o.scanner), (std::vector<std::int64_t>{o.at(2500)}));

  // The rescan found the receiver while its arrival was still queued.
  o.run_until(3100);
  // The two arrivals merge into one connected signal stamped with the first arrival's time and a
  // count of 2. The rescan's result lets that signal name the receiver exactly.
  const auto signals = o.signals();
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(signals[1].kind, SignalKind::device_connected);
  EXPECT_EQ(signals[1].observed_at, o.at(1000));
  EXPECT_EQ(signals[1].association, Association::exact);
  EXPECT_EQ(signals[1].device_key, "046D:C52B");
  EXPECT_EQ(signals[1].device_name, "Unifying Receiver");
  EXPECT_EQ(signals[1].category, "receiver");
  EXPECT_EQ(signals[1].detail, (nlohmann::json{{"count", 2}}));
}

TEST(ObserverLoop, ResumedMovesTheRescanAndTheDisplayReread) {
  ScriptedObserver o;
  o.start({receiver()});
  o.event(1000, usb(false, o.at(1000)));  // rescan due at 2500
  // The resume at 2000 moves the rescan to 5000 and sets the display re-read for 4000. The removal
  // before the resume and the arrival after it stay separate signals, and only the later one is
  // marked after_resume.
  o.event(2000, Resumed{o.at(2000)});
  o.event(2000, usb(true, o.at(2000)));
  o.run_until(10'000);
  EXPECT_EQ(call_times(*o.scanner), (std::vector<std::int64_t>{o.at(5000)}));
  EXPECT_EQ(o.displays->rereads, (std::vector<std::int64_t>{o.at(4000)}));
  const auto signals = o.signals();
  ASSERT_EQ(kinds(signals), (std::vector<SignalKind>{
                                SignalKind::ruveriduz_started, SignalKind::system_resumed,
                                SignalKind::device_disconnected, SignalKind::device_connected}));
  EXPECT_FALSE(signals[2].detail);
  EXPECT_EQ(signals[3].detail, (nlohmann::json{{"after_resume", true}}));
}

TEST(ObserverLoop, NewUserKeyRetakesTheBaselinesAndRescans) {
  ScriptedObserver o;
  o.start({receiver()});
  o.control(1000, UserKey{"user-1"});  // the same key changes nothing
  o.run_until(60'000);
  EXPECT_EQ(o.displays->baselines.size(), 1u);
  EXPECT_TRUE(o.scanner->calls.empty());

  // A different key retakes both baselines, and the next rescan is made under user-2.
  o.control(61'000, UserKey{"user-2"});
  o.run_until(200'000);
  EXPECT_EQ(o.displays->baselines, (std::vector<std::string>{"user-1", "user-2"}));
  EXPECT_EQ(o.device_status->baselines, (std::vector<std::string>{"user-1", "user-2"}));
  // The pass after the wake-up computed its wait before it drained the key,
  // so the rescan runs when that wait ends, with the new key.
  ASSERT_EQ(o.scanner->calls.size(), 1u);
  EXPECT_EQ(o.scanner->calls[0], (std::pair<std::int64_t, std::string>{o.at(120'000), "user-2"}));
}

TEST(ObserverLoop, NetworkAdapterChangesOnly) {
  ScriptedObserver o;
  // The snapshot already has adapter 7 up, so the first event repeats known state and records
  // nothing. The drop of adapter 7 and the new adapter 9 each give a signal with the adapter's
  // name, type and state.
  o.notifications->adapters = {{7, true}};
  o.start({receiver()});
  o.event(1000, NetworkAdapter{true, 7, o.at(1000), "wifi", "Wi-Fi"});
  o.event(1100, NetworkAdapter{false, 7, o.at(1100), "wifi", "Wi-Fi"});
  o.event(1200, NetworkAdapter{true, 9, o.at(1200), "ethernet", "Ethernet"});
  o.run_until(5000);
  const auto signals = o.signals();
  ASSERT_EQ(signals.size(), 3u);
  EXPECT_EQ(signals[1].kind, SignalKind::network_adapter_state_changed);
  EXPECT_EQ(signals[1].source, "network");
  EXPECT_EQ(signals[1].detail,
            (nlohmann::json{{"adapter", "Wi-Fi"}, {"adapter_type", "wifi"}, {"up", false}}));
  EXPECT_EQ(signals[2].detail,
            (nlohmann::json{{"adapter", "Ethernet"}, {"adapter_type", "ethernet"}, {"up", true}}));
}

TEST(ObserverLoop, InterfaceClassesAndBuses) {
  ScriptedObserver o;
  o.start({receiver()});
  // Arrivals on Bluetooth-enumerated and storage paths cause neither a rescan nor a signal, even
  // though they carry the USB class.
  o.event(1000, DeviceInterface{true, o.at(1000),
                                "\\\\?\\BTHENUM#X#1#{00000000-0000-0000-0000-000000000000}",
                                usb_device_class});
  o.event(1000, DeviceInterface{true, o.at(1000),
                                "\\\\?\\USBSTOR#Disk#1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
                                usb_device_class});
  // The two Bluetooth-port removals, 200 ms apart, merge into one bluetooth signal with available
  // false and a count of 2.
  o.event(1000,
          DeviceInterface{false, o.at(1000), "\\\\?\\ROOT#1", bthport_device_interface_class});
  o.event(1200,
          DeviceInterface{false, o.at(1200), "\\\\?\\ROOT#1", bthport_device_interface_class});
  // A monitor notification schedules a re-read, even when its path does not parse.
  o.event(20'000, DeviceInterface{true, o.at(20'000), "garbage", monitor_device_interface_class});
  // A DISPLAY path counts as a monitor even under the USB class.
  o.event(30'000,
          DeviceInterface{
              true, o.at(30'000),
              "\\\\?\\DISPLAY#DEL41A8#5&1a2b&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
              usb_device_class});
  o.run_until(40'000);
  EXPECT_TRUE(o.scanner->calls.empty());
  // Each monitor notification schedules its own re-read 500 ms later. The two notifications are 10
  // 000 ms apart, so their re-reads do not merge.
  EXPECT_EQ(o.displays->rereads, (std::vector<std::int64_t>{o.at(20'500), o.at(30'500)}));
  const auto signals = o.signals();
  ASSERT_EQ(signals.size(), 2u);
  EXPECT_EQ(signals[1].kind, SignalKind::bluetooth_state_changed);
  EXPECT_EQ(signals[1].source, "bluetooth");
  EXPECT_EQ(signals[1].detail, (nlohmann::json{{"available", false}, {"count", 2}}));
}

TEST(ObserverLoop, SuspendReleasesTheQueueBeforeTheSuspendSignal) {
  ScriptedObserver o;
  o.start({receiver()});
  o.event(1000, usb(false, o.at(1000)));
  // Suspending first releases the queued removal, so the disconnected signal comes before the
  // suspended one. last_alive moves to the suspend time.
  o.event(1200, Suspended{o.at(1200)});
  o.run_until(1300);
  EXPECT_EQ(kinds(o.signals()),
            (std::vector<SignalKind>{SignalKind::ruveriduz_started, SignalKind::device_disconnected,
                                     SignalKind::system_suspended}));
  EXPECT_EQ(o.meta("last_alive"), std::to_string(o.at(1200)));
}

TEST(ObserverLoop, HeartbeatKeepsLastAliveWithoutEvents) {
  ScriptedObserver o;
  o.start({receiver()});
  o.run_until(120'000);
  EXPECT_EQ(o.meta("last_alive"), std::to_string(o.at(120'000)));
  EXPECT_EQ(o.now(), o.at(120'000));  // two waits of 60 000 ms
  // The device status is re-read at 300 000 without any event to prompt it.
  o.run_until(300'001);
  EXPECT_EQ(o.device_status->rereads, (std::vector<std::int64_t>{o.at(300'000)}));
}

TEST(ObserverLoop, StepFailuresAreLoggedAndTheLoopGoesOn) {
  ScriptedObserver o;
  o.start();
  // An exception from the scanner is caught and logged under observer with the step's name, and a
  // returned error is logged under rescan. In both cases the loop keeps going, and the heartbeat
  // still writes last_alive.
  o.scanner->throws = true;
  o.pass();
  EXPECT_EQ(o.log().back(), "observer: rescanning devices: unexpected failure: boom");
  o.scanner->throws = false;
  o.scanner->error = "SetupDiGetClassDevs failed: access denied";
  o.event(1000, usb(true, o.at(1000)));
  o.run_until(60'000);
  const auto log = o.log();
  EXPECT_NE(std::find(log.begin(), log.end(), "rescan: SetupDiGetClassDevs failed: access denied"),
            log.end());
  EXPECT_EQ(o.meta("last_alive"), std::to_string(o.at(60'000)));
}

TEST(ObserverLoop, SignalsThatFailToRecordAreKeptForTheNextStep) {
  ScriptedObserver o;
  o.start({receiver()});
  // The trigger makes every insert into signals abort with the message "disk is full".
  o.exec(
      "CREATE TRIGGER no_signals BEFORE INSERT ON signals BEGIN SELECT RAISE(ABORT, 'disk is "
      "full'); END;");
  o.event(1000, usb(false, o.at(1000)));
  o.event(5000, usb(true, o.at(5000)));
  o.run_until(3000);  // the removal's release fails
  EXPECT_EQ(o.log().back(), "store: could not record the observation: disk is full");
  // The refused removal is kept, not lost: only the started signal is stored now. After the
  // trigger is dropped, the removal is recorded ahead of the later arrival.
  EXPECT_EQ(o.signals().size(), 1u);

  o.exec("DROP TRIGGER no_signals;");
  o.run_until(8000);
  EXPECT_EQ(kinds(o.signals()),
            (std::vector<SignalKind>{SignalKind::ruveriduz_started, SignalKind::device_disconnected,
                                     SignalKind::device_connected}));
}

TEST(ObserverStop, RecordsQueuedSignalsThenTheCleanStop) {
  ScriptedObserver o;
  o.start({receiver()});
  o.event(1000, usb(true, o.at(1000)));
  // Stopping at 1500 releases the queued arrival, resolving it with one scanner call, and then
  // records the stopped signal at the stop time with reason clean. The removal sent at the same
  // time is never handled.
  o.stop_at(1500);
  o.event(1500, usb(false, o.at(1500)));  // still in the channel: never handled
  o.pass();
  const auto signals = o.signals();
  ASSERT_EQ(kinds(signals),
            (std::vector<SignalKind>{SignalKind::ruveriduz_started, SignalKind::device_connected,
                                     SignalKind::ruveriduz_stopped}));
  EXPECT_EQ(signals[1].device_key, "046D:C52B");
  EXPECT_EQ(signals[2].detail, (nlohmann::json{{"reason", "clean"}}));
  EXPECT_EQ(signals[2].observed_at, o.at(1500));
  EXPECT_EQ(o.scanner->calls.size(), 1u);  // the stop re-resolves the arrival
  EXPECT_EQ(o.meta("last_stop"), std::to_string(o.at(1500)));
  EXPECT_EQ(o.meta("last_alive"), o.meta("last_stop"));
  EXPECT_EQ(o.log().back(), "observer: stopped");
  // The notification sources are stopped exactly once.
  EXPECT_EQ(o.notifications->stops, 1);
}

TEST(ObserverStop, KeptSignalsGetOneMoreTryAtTheStop) {
  ScriptedObserver o;
  o.start({receiver()});
  // Refuses the queued signals and the stop signal, then lets writes through.
  o.exec(
      "CREATE TRIGGER two_failures BEFORE INSERT ON signals "
      "WHEN (SELECT COUNT(*) FROM watcher_log WHERE watcher = 'store') < 2 "
      "BEGIN SELECT RAISE(ABORT, 'database is locked'); END;");
  // The trigger counts 'store' rows in the watcher log, so writes go through once two refusals
  // have been logged. The stop then retries the kept signals, and all three are stored.
  o.event(1000, usb(true, o.at(1000)));
  o.stop_at(1500);
  EXPECT_EQ(kinds(o.signals()),
            (std::vector<SignalKind>{SignalKind::ruveriduz_started, SignalKind::device_connected,
                                     SignalKind::ruveriduz_stopped}));
  EXPECT_EQ(o.log().back(), "observer: stopped");
}

TEST(ObserverStop, SignalsStillRefusedAtTheStopAreLoggedWithTheirCount) {
  ScriptedObserver o;
  o.start({receiver()});
  o.exec(
      "CREATE TRIGGER no_signals BEFORE INSERT ON signals BEGIN SELECT RAISE(ABORT, 'disk is "
      "full'); END;");
  o.event(1000, usb(true, o.at(1000)));
  o.stop_at(1500);
  EXPECT_EQ(kinds(o.signals()), (std::vector<SignalKind>{SignalKind::ruveriduz_started}));
  const auto log = o.log();
  ASSERT_GE(log.size(), 2u);
  // The count and the per-kind tally cover the queued arrival and the stop signal. This line comes
  // just before the final stop line.
  EXPECT_EQ(log[log.size() - 2],
            "store: lost 2 signals at the stop that could not be stored: 1 device_connected, 1 "
            "ruveriduz_stopped");
  EXPECT_EQ(log.back(), "observer: stopped");
}

TEST(ObserverLoop, HourlyMaintenanceNotifiesOnlyWhenItExpiredASuggestion) {
  for (const bool stale : {false, true}) {
    ScriptedObserver o;
    suggest::DetectedCandidate old;
    old.device_key = "046D:C52B";
    old.window_start = old.window_end = o.at(-9 * 86'400'000LL);
    old.signal_ids = {};
    // Not yet 7 days old at the start (whose pruning would expire it silently),
    // but older than that at the first maintenance an hour later when stale.
    const std::int64_t created = o.at(3'600'000 - 604'800'000 - (stale ? 1 : 0));
    ASSERT_TRUE(suggest::store_candidate(o.state->store, old, created));
    o.start({receiver()});
    o.run_until(3'600'000);
    // Without the extra millisecond, the candidate is exactly 604 800 000 ms (7 days) old at 3 600
    // 000. It is not expired then, so nothing is notified; only an age above 7 days expires it.
    EXPECT_EQ(o.notified, stale ? std::vector<std::uint64_t>{0} : std::vector<std::uint64_t>{});
  }
}

// Rows a month old, as a long-kept store holds them.
void add_old_history(ScriptedObserver& o, std::int64_t rows) {
  // A recursive count from 1 to rows inserts that many resumed signals, each dated 30 days before
  // the start.
  o.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(rows) + ") INSERT INTO signals (observed_at, kind, source) SELECT " +
         std::to_string(o.at(-30 * 86'400'000LL)) + ", 'system_resumed', 'power' FROM n;");
  // Read by the observer of that time.
  o.exec("INSERT OR REPLACE INTO meta (key, value) SELECT 'suggest_cursor', MAX(id) FROM signals;");
}

// Counts the signals older than 14 days as all signals minus those since then. value() assumes
// that both counts succeed.
std::int64_t old_rows(ScriptedObserver& o) {
  auto reader = store::open_store(o.db_path());
  return static_cast<std::int64_t>(
      store::count_signals_since(*reader, 0).value() -
      store::count_signals_since(*reader, o.at(-14 * 86'400'000LL)).value());
}

TEST(ObserverMaintenance, ALongHistoryIsPrunedAPiecePerPassAndAStopEndsIt) {
  ScriptedObserver o;
  // Six pieces of old rows: the start prunes one piece, and each later piece waits for a rest
  // between passes.
  add_old_history(o, 6 * store::prune_piece_signals);
  o.start({receiver()});
  EXPECT_EQ(old_rows(o), 5 * store::prune_piece_signals);  // the start's piece
  o.event(20, usb(true, o.at(20)));
  o.pass();  // the event is taken while the prune rests
  EXPECT_EQ(o.state->queue.entries.size(), 1u);
  EXPECT_EQ(old_rows(o), 5 * store::prune_piece_signals);
  o.pass();  // the rest is over
  EXPECT_EQ(old_rows(o), 4 * store::prune_piece_signals);
  o.stop_at(store::prune_rest_ms + 20);  // taken before the next piece
  EXPECT_EQ(old_rows(o), 4 * store::prune_piece_signals);
  EXPECT_EQ(kinds(o.signals()).back(), SignalKind::ruveriduz_stopped);
  EXPECT_EQ(o.log().back(), "observer: stopped");

  ScriptedObserver next;  // a later start, with the store kept
  // With one row more than a piece, the start and the passes that follow it clear every old row
  // within 100 ms.
  add_old_history(next, store::prune_piece_signals + 1);
  next.start({receiver()});
  next.run_until(100);
  EXPECT_EQ(old_rows(next), 0);
  EXPECT_FALSE(next.state->prune_turn);  // the gate is open again
}

TEST(ObserverMaintenance, APruneRunningElsewhereInTheProgramDoesTheWork) {
  ScriptedObserver o;
  add_old_history(o, 10);
  // While the gate is held here, the observer leaves pruning to that holder, both at the start and
  // at the hourly run. All 10 old rows remain, and the gate stays taken.
  const auto elsewhere = o.state->config.prune_gate.try_enter();
  ASSERT_TRUE(elsewhere);
  o.start({receiver()});
  o.run_until(3'600'000);  // the hourly maintenance finds it still running too
  EXPECT_EQ(old_rows(o), 10);
  EXPECT_FALSE(o.state->config.prune_gate.try_enter());
}

TEST(ObserverControlMessages, DeviceListRebuildsTheIndexAndResetRereadsFromTheCursor) {
  ScriptedObserver o;
  o.start({discovery::LocalDevice{}});
  // The new device list lets a removal at 100 000, outside the start window, resolve exactly to
  // the receiver while it is still queued.
  o.control(1000, DeviceList{{receiver()}});
  o.event(100'000, usb(false, o.at(100'000)));  // past the start window
  o.run_until(100'000);
  ASSERT_EQ(o.state->queue.entries.size(), 1u);
  EXPECT_EQ(o.state->queue.entries[0].signal.association, Association::exact);

  o.run_until(102'000);  // recorded: the receiver's cluster is open
  // Once the removal is recorded, the pipeline's read position is 2, the stored suggest_cursor is
  // 1, and one cluster is open for the receiver.
  EXPECT_EQ(o.state->pipeline.read_position, 2);
  EXPECT_EQ(o.meta("suggest_cursor"), "1");
  EXPECT_EQ(o.state->pipeline.clusters.clusters.size(), 1u);

  // Reset clears the clusters and moves the read position back to 1, so the next heartbeat reads
  // the open cluster's member again. Stop returns stop instead of go_on.
  EXPECT_EQ(handle_control(*o.state, Reset{}), PassOutcome::go_on);
  EXPECT_TRUE(o.state->pipeline.clusters.clusters.empty());
  EXPECT_EQ(o.state->pipeline.read_position, 1);
  o.run_until(120'000);  // the heartbeat reads the open cluster's member again
  EXPECT_EQ(o.state->pipeline.clusters.clusters.size(), 1u);
  EXPECT_EQ(handle_control(*o.state, Stop{}), PassOutcome::stop);
}

}  // namespace
}  // namespace ambertide::observe
