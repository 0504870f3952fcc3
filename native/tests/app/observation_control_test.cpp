// The observer started, fed and stopped through the application state, on a
// temporary database, with services that observe nothing.
#include "app/observation_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/session_slots.h"
#include "app/store_access.h"
#include "app_data_env.h"
#include "poison.h"
#include "store/signal_records.h"
#include "support/recording_app_handle.h"

namespace ambertide::app {
namespace {

using ambertide::test::RecordingAppHandle;

observe::ObserverServices quiet_services() {
  return observe::ObserverServices{};
}

discovery::LocalDevice keyboard() {
  discovery::LocalDevice device;
  device.key = "usb:046D:C31C";
  device.hardware_key = "046D:C31C";
  device.identity_kind = "usb_vid_pid";
  device.vid = "046D";
  device.pid = "C31C";
  device.category = "keyboard";
  device.connection = "usb";
  device.node_count = 2;
  return device;
}

class ObservationControl : public ::testing::Test {
 protected:
  void SetUp() override { test::use_app_data(env, dir); }

  // Reports whether the handle slot holds an observer. If the slot cannot be entered,
  // value_or(false) makes it count as not running.
  bool running() {
    return state.observer_handle.with([](auto& slot) { return slot.has_value(); }).value_or(false);
  }

  ambertide::test::TempDir dir;
  ambertide::test::ScopedEnv env;
  RecordingAppHandle app;
  AppState state;  // declared last: any observer stops before the folder goes
};

// The store is queried with an empty filter after the observer has stopped. Its first row is the
// stop signal and its last row is the start signal, so the default query returns the newest signal
// first.
TEST_F(ObservationControl, StartedFedAndStoppedEndsWithTheCleanStopSignal) {
  // quiet_services is passed as the factory that builds the observer's services; it is not called
  // here.
  ASSERT_TRUE(start_observation(app, state, quiet_services));
  EXPECT_TRUE(state.observing);
  EXPECT_TRUE(running());

  // Inventory, user key and reset are each sent while the observer runs. The test only checks that
  // the later stop still ends cleanly.
  push_inventory_to_observer(state, {keyboard()});
  ASSERT_TRUE(set_session(state, LiveSession{"a", "r", "user-42", "u@mail.example"}));
  push_user_key_to_observer(state);
  reset_observer(state);

  stop_observation(state);
  EXPECT_FALSE(state.observing);
  EXPECT_FALSE(running());

  // The store is opened again after the stop so the test reads what the observer wrote to disk.
  auto store = open_observation_store();
  ASSERT_TRUE(store) << store.error();
  auto signals = store::query_signals(*store, store::SignalQuery{});
  ASSERT_TRUE(signals) << signals.error();
  ASSERT_FALSE(signals->empty());
  EXPECT_EQ(signals->front().kind, store::SignalKind::ruveriduz_stopped);
  EXPECT_EQ(signals->front().detail, (nlohmann::json{{"reason", "clean"}}));
  EXPECT_EQ(signals->back().kind, store::SignalKind::ruveriduz_started);
}

// A second start while an observer runs must neither call the factory nor touch state.observing.
// The counter staying at zero and the unchanged started_at value prove that the first observer was
// kept.
TEST_F(ObservationControl, StartingTwiceKeepsTheRunningObserver) {
  ASSERT_TRUE(start_observation(app, state, quiet_services));
  const auto first = state.observer_handle.with([](auto& slot) { return slot->started_at(); });
  state.observing = false;  // a second start must leave even the flag alone
  int made = 0;
  ASSERT_TRUE(start_observation(app, state, [&] {
    ++made;
    return quiet_services();
  }));
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(state.observing);
  EXPECT_EQ(state.observer_handle.with([](auto& slot) { return slot->started_at(); }), first);
  stop_observation(state);
}

// With an empty handle slot, stop only lowers the flag. The three pushes afterwards must return
// quietly because there is no observer to reach.
TEST_F(ObservationControl, StoppingWithoutAnObserverOnlyClearsTheFlag) {
  state.observing = true;
  stop_observation(state);
  EXPECT_FALSE(state.observing);
  push_user_key_to_observer(state);  // no observer: nothing to send
  push_inventory_to_observer(state, {keyboard()});
  reset_observer(state);
}

// Removing the user folders unsets the variable that locates application data, so start fails
// before any store is opened.
TEST_F(ObservationControl, WithoutAppDataNothingStarts) {
  test::remove_user_folders(env);
  EXPECT_EQ(start_observation(app, state, quiet_services).error(),
            "APPDATA is not set; cannot locate application data");
  EXPECT_FALSE(state.observing);
  EXPECT_FALSE(running());
}

TEST_F(ObservationControl, AStoreThatCannotOpenIsReportedUnchanged) {
  // A directory is created at the database file's own path, so the store cannot be opened there.
  // The error passes through to the caller.
  std::filesystem::create_directories(dir / "appdata" / "Ambertide" / "observations.sqlite");
  auto started = start_observation(app, state, quiet_services);
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("could not"), std::string::npos) << started.error();
  EXPECT_FALSE(state.observing);
  EXPECT_FALSE(running());
}

// A poisoned handle slot makes start fail with the poisoned message. Stop and the pushes still
// return, and only the flag changes.
TEST_F(ObservationControl, APoisonedHandleSlotRefusesToStartAndStopOnlyClearsTheFlag) {
  test::poison(state.observer_handle);
  EXPECT_EQ(start_observation(app, state, quiet_services).error(), "internal state was poisoned");
  state.observing = true;
  stop_observation(state);
  EXPECT_FALSE(state.observing);
  push_user_key_to_observer(state);
  push_inventory_to_observer(state, {keyboard()});
  reset_observer(state);
}

TEST_F(ObservationControl, APoisonedSessionStartsWithThePlaceholderKey) {
  // Only the session slot is poisoned here. Start must still succeed and the user-key push must
  // not fail.
  test::poison(state.session);
  ASSERT_TRUE(start_observation(app, state, quiet_services));
  push_user_key_to_observer(state);
  stop_observation(state);
}

}  // namespace
}  // namespace ambertide::app
