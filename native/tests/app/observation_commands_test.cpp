// The observation switch, its status, clearing and the history readers, on a
// real store through the dispatcher.
#include "app/observation_commands.h"

#include <gtest/gtest.h>

#include "app/store_access.h"
#include "command_fixture.h"
#include "poison.h"
#include "suggest/candidate_status.h"

namespace ambertide::app {
namespace {

using store::SignalKind;
using test::CommandTest;

class ObservationCommands : public CommandTest {
 protected:
  // A poisoned slot makes with fail, and value_or turns that into false.
  bool observer_runs() {
    return state.observer_handle.with([](auto& slot) { return slot.has_value(); }).value_or(false);
  }
};

// An inactive status has a null since. db_bytes is already above zero because the database file
// exists once the store is opened, and exactly seven fields are returned.
TEST_F(ObservationCommands, StatusOfAnEmptyStore) {
  const util::Json status = ok("observation_status");
  EXPECT_EQ(status["enabled"], false);
  EXPECT_EQ(status["active"], false);
  EXPECT_TRUE(status["since"].is_null());
  EXPECT_EQ(status["count_24h"], 0);
  EXPECT_EQ(status["count_total"], 0);
  EXPECT_GT(status["db_bytes"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(status["retention_days"], 14);
  EXPECT_EQ(status.size(), 7u);
}

// Reading the status prunes signals past the 14-day retention, so the 20-day-old one is removed.
// That leaves 2 in total and 1 within the last 24 hours.
TEST_F(ObservationCommands, StatusCountsTheLastDayAndPrunesOldSignals) {
  const std::int64_t now = store::now_ms();
  record({signal_at(now - minute, SignalKind::device_connected),
          signal_at(now - 2 * 86'400'000, SignalKind::device_connected),
          signal_at(now - 20 * 86'400'000, SignalKind::device_connected)});  // past retention
  const util::Json status = ok("observation_status");
  EXPECT_EQ(status["count_24h"], 1);
  EXPECT_EQ(status["count_total"], 2);
}

// While a prune runs elsewhere (the observer's, a piece per pass) the status
// leaves the signals to it, but suggestions past their time still expire.
TEST_F(ObservationCommands, StatusExpiresOldSuggestionsWhileAPruneRunsElsewhere) {
  const std::int64_t now = store::now_ms();
  record({signal_at(now - 20 * 86'400'000, SignalKind::device_connected)});
  const std::int64_t stale = ready_suggestion();
  // Backdates the suggestion to 8 days old so that it counts as past its time.
  ASSERT_TRUE(open_store().connection().exec(
      "UPDATE candidates SET created_at = " + std::to_string(now - 8 * 86'400'000) +
      " WHERE id = " + std::to_string(stale)));
  // Holding the prune gate makes the status's own prune attempt skip the signals. The guard stays
  // held until the test ends.
  const auto elsewhere = state.prune_gate.try_enter();
  ASSERT_TRUE(elsewhere);
  const util::Json status = ok("observation_status");
  EXPECT_EQ(status["count_total"], 7);  // the old signal is left to the running prune
  EXPECT_EQ(stored_candidate(stale).status, suggest::CandidateStatus::expired);
  EXPECT_EQ(open_suggestion_count(), 0u);
}

TEST_F(ObservationCommands, SwitchingOnStartsTheObserverAndTellsThePageAndTheTray) {
  // The tray has a status item and a toggle item, whose texts the switch rewrites. The one ready
  // suggestion gives the "1 suggestion" in the tooltip.
  auto tray =
      app.create_tray({.id = "main", .menu = {{"status", "", false}, {"toggle", "", true}}});
  ASSERT_TRUE(tray);
  ASSERT_TRUE(state.tray.with([&](auto& slot) { slot = TrayHandles{*tray}; }));
  ready_suggestion();

  const util::Json status = ok("set_observation", {{"enabled", true}});
  EXPECT_EQ(status["enabled"], true);
  EXPECT_EQ(status["active"], true);
  EXPECT_TRUE(status["since"].is_number_integer());
  EXPECT_TRUE(observer_runs());
  EXPECT_TRUE(observation_enabled());

  const auto changes = emitted("observation-changed");
  ASSERT_EQ(changes.size(), 1u);
  // The event payload is the very status the command returned.
  EXPECT_EQ(changes[0], status);
  // Refreshed at once: the command runs on the main thread.
  EXPECT_EQ(app.tray()->item_text("status"), "Local observation: Active");
  EXPECT_EQ(app.tray()->item_text("toggle"), "Pause observation");
  EXPECT_EQ(app.tray()->tooltip(), "Ambertide \u2014 observing \u00B7 1 suggestion");

  const util::Json paused = ok("set_observation", {{"enabled", false}});
  EXPECT_EQ(paused["enabled"], false);
  EXPECT_EQ(paused["active"], false);
  EXPECT_FALSE(observer_runs());
  EXPECT_FALSE(state.observing);
  EXPECT_EQ(app.tray()->item_text("status"), "Local observation: Paused");
  EXPECT_EQ(emitted("observation-changed").size(), 2u);
}

// Setting the value already in force still writes "0" to meta and emits a second event, so the
// switch does not compare against the current value.
TEST_F(ObservationCommands, TheValueInForceIsStillWrittenAndAnnounced) {
  ok("set_observation", {{"enabled", false}});
  ok("set_observation", {{"enabled", false}});
  EXPECT_EQ(emitted("observation-changed").size(), 2u);
  auto store = open_store();
  EXPECT_EQ(store::read_meta(store, "enabled").value(), "0");
}

TEST_F(ObservationCommands, ASettingThatCannotBeWrittenLeavesTheObserverAlone) {
  // A folder where the database should be: the setting cannot be written.
  std::filesystem::create_directories(dir / "appdata" / "Ambertide" / "observations.sqlite");
  const std::string text = error("set_observation", {{"enabled", true}});
  EXPECT_NE(text.find("could not"), std::string::npos) << text;
  EXPECT_FALSE(observer_runs());
  // A failed write emits nothing, so the page keeps its old state.
  EXPECT_TRUE(emitted("observation-changed").empty());
}

TEST_F(ObservationCommands, APoisonedObserverSlotFailsTheSwitchButNotTheStatus) {
  test::poison(state.observer_handle);
  EXPECT_EQ(error("set_observation", {{"enabled", true}}), "internal state was poisoned");
  EXPECT_TRUE(observation_enabled());  // written before the start was tried
  const util::Json status = ok("observation_status");
  // The status is still served: it reports enabled from the setting but inactive, with no since,
  // because the observer could not be started.
  EXPECT_EQ(status["active"], false);
  EXPECT_TRUE(status["since"].is_null());
  EXPECT_EQ(status["enabled"], true);
}

TEST_F(ObservationCommands, TheTrayToggleUsesTheSameSwitch) {
  // The tray's actions call the same switch, so they start and stop the observer and emit the same
  // event.
  const TrayActions actions = tray_actions(context);
  EXPECT_FALSE(actions.observation_enabled());
  ASSERT_TRUE(actions.apply_observation(true));
  EXPECT_TRUE(actions.observation_enabled());
  EXPECT_TRUE(observer_runs());
  EXPECT_EQ(emitted("observation-changed").size(), 1u);
  ASSERT_TRUE(actions.apply_observation(false));
  EXPECT_FALSE(observer_runs());
}

// Sets up the enabled setting, a confirmed suggestion with an event id, an open suggestion and a
// watcher log entry. Clearing must keep only the first two.
TEST_F(ObservationCommands, ClearingKeepsConfirmedSuggestionsAndSettings) {
  {
    auto store = open_store();
    ASSERT_TRUE(store::write_meta(store, "enabled", "1"));
  }
  const std::int64_t confirmed = ready_suggestion("046D:C52B");
  set_status(confirmed, suggest::CandidateStatus::confirmed,
             {.event_id = "6f1c2a44-0c1e-4b7a-9d3e-2f6a1b0c9d8e"});
  const std::int64_t open = ready_suggestion("046D:C077");
  {
    auto store = open_store();
    ASSERT_TRUE(store::write_watcher_log(store, store::now_ms(), "devices", "a message"));
  }

  const util::Json status = ok("clear_observations");
  EXPECT_EQ(status["count_24h"], 0);
  EXPECT_EQ(status["count_total"], 0);
  EXPECT_EQ(status["enabled"], true);

  auto store = open_store();
  EXPECT_TRUE(suggest::get_candidate(store, confirmed).value().has_value());
  EXPECT_FALSE(suggest::get_candidate(store, open).value().has_value());
  EXPECT_TRUE(store::read_watcher_log(store, 10).value().empty());

  const auto counts = emitted("suggestions-changed");
  ASSERT_FALSE(counts.empty());
  // The last suggestions-changed event reports zero open, since the open suggestion was removed
  // with the signals.
  EXPECT_EQ(counts.back(), (util::Json{{"open", 0}}));
  // The tray hears it through the main thread.
  EXPECT_GE(app.run_posted(), 1u);
}

// Clearing while the observer runs leaves it active, and the status returned says so.
TEST_F(ObservationCommands, ClearingResetsARunningObserverAndKeepsItRunning) {
  ok("set_observation", {{"enabled", true}});
  const util::Json status = ok("clear_observations");
  EXPECT_EQ(status["active"], true);
  EXPECT_TRUE(observer_runs());
}

TEST_F(ObservationCommands, SummaryOfTheWholeHistoryOrSinceAStart) {
  const std::int64_t now = store::now_ms();
  // Three signals: one from 3 hours ago and two from 1 minute ago. sinceHours 2 keeps the two
  // recent ones, sinceMs 0 keeps all three, and sinceMs two minutes ago keeps the connect and the
  // resume, which is counted under sleep_wake.
  record({signal_at(now - 3 * 3'600'000, SignalKind::device_disconnected),
          signal_at(now - minute, SignalKind::device_connected),
          signal_at(now - minute, SignalKind::system_resumed, std::nullopt)});
  EXPECT_EQ(ok("observation_summary")["signals"], 3);
  EXPECT_EQ(ok("observation_summary", {{"sinceHours", 2}})["signals"], 2);
  // sinceMs wins over sinceHours.
  EXPECT_EQ(ok("observation_summary", {{"sinceHours", 2}, {"sinceMs", 0}})["signals"], 3);
  const util::Json recent = ok("observation_summary", {{"sinceMs", now - 2 * minute}});
  EXPECT_EQ(recent["signals"], 2);
  EXPECT_EQ(recent["device_connects"], 1);
  EXPECT_EQ(recent["sleep_wake"], 1);
}

TEST_F(ObservationCommands, DevicesAreSummarised) {
  const std::int64_t now = store::now_ms();
  // Only one device key appears, with count 2 (a disconnect and a connect). The resume has no key
  // and is not listed.
  record({signal_at(now - 2 * minute, SignalKind::device_disconnected, "046D:C52B"),
          signal_at(now - minute, SignalKind::device_connected, "046D:C52B"),
          signal_at(now - minute, SignalKind::system_resumed, std::nullopt)});
  const util::Json devices = ok("observation_devices");
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0]["device_key"], "046D:C52B");
  EXPECT_EQ(devices[0]["count"], 2);
}

TEST_F(ObservationCommands, ListSignalsFilters) {
  const std::int64_t now = store::now_ms();
  std::vector<store::Signal> signals;
  // 250 connects about 10 hours ago, one millisecond apart, plus a recent disconnect and a resume
  // give 252 rows in all. That exceeds the default limit of 200.
  for (int i = 0; i < 250; ++i)
    signals.push_back(
        signal_at(now - 10 * 3'600'000 + i, SignalKind::device_connected, "046D:C52B"));
  signals.push_back(signal_at(now - 2 * minute, SignalKind::device_disconnected, "046D:C077"));
  signals.push_back(signal_at(now - minute, SignalKind::system_resumed, std::nullopt));
  record(signals);

  struct Case {
    util::Json args;
    std::size_t rows;
  };
  const Case cases[] = {
      {util::Json::object(), 200},  // default limit
      {{{"limit", 1000}}, 252},
      {{{"limit", 5}}, 5},
      {{{"deviceKey", ""}, {"limit", 1000}}, 252},  // empty key: every device
      {{{"deviceKey", "046D:C077"}}, 1},
      {{{"kind", "no_such_kind"}, {"limit", 1000}}, 252},  // unknown kind: every kind
      {{{"kind", "system_resumed"}}, 1},
      {{{"kind", "Device_Connected"}, {"limit", 1000}}, 252},  // kind names are exact
      {{{"sinceHours", 1}}, 2},
      {{{"sinceHours", 1}, {"sinceMs", 0}, {"limit", 1000}}, 252},  // sinceMs wins
      {{{"sinceMs", now - 90'000}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(ok("list_signals", c.args).size(), c.rows);
  }

  // Rows come newest first, so limit 1 gives the resume. It has no device key, hence a null key
  // and association "none".
  const util::Json newest = ok("list_signals", {{"limit", 1}})[0];
  EXPECT_EQ(newest["kind"], "system_resumed");
  EXPECT_FALSE(newest["kind_label"].get<std::string>().empty());
  EXPECT_FALSE(newest["sentence"].get<std::string>().empty());
  EXPECT_EQ(newest["source"], "ruveriduz");
  EXPECT_TRUE(newest["device_key"].is_null());
  EXPECT_EQ(newest["association"], "none");
}

TEST_F(ObservationCommands, WatcherLogReturnsTheNewestFiftyUnlessToldOtherwise) {
  {
    auto store = open_store();
    const std::int64_t now = store::now_ms();
    // Writes 60 entries at one-millisecond steps, so entry 59 is the newest. The default returns
    // 50 and limit 500 returns all 60.
    for (int i = 0; i < 60; ++i)
      ASSERT_TRUE(
          store::write_watcher_log(store, now - 60 + i, "devices", "entry " + std::to_string(i)));
  }
  const util::Json entries = ok("watcher_log");
  ASSERT_EQ(entries.size(), 50u);
  EXPECT_EQ(entries[0]["message"], "entry 59");
  EXPECT_EQ(entries[0]["watcher"], "devices");
  EXPECT_EQ(ok("watcher_log", {{"limit", 3}}).size(), 3u);
  EXPECT_EQ(ok("watcher_log", {{"limit", 500}}).size(), 60u);
}

TEST_F(ObservationCommands, WithoutAppDataEveryCommandSaysSo) {
  // With the user folders removed, every reader reports the missing application data, and so does
  // set_observation.
  test::remove_user_folders(env);
  const std::string no_appdata = "APPDATA is not set; cannot locate application data";
  for (const char* name : {"observation_status", "clear_observations", "observation_summary",
                           "observation_devices", "list_signals", "watcher_log"}) {
    EXPECT_EQ(error(name), no_appdata) << name;
  }
  EXPECT_EQ(error("set_observation", {{"enabled", true}}), no_appdata);
}

}  // namespace
}  // namespace ambertide::app
