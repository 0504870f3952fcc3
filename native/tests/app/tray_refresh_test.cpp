/*
 * Checks that refresh_tray rewrites the status, toggle and suggestions items and the tooltip from
 * the observing flag and the open count, and that notify_suggestions_changed emits to the page at
 * once but leaves the tray update to a task posted to the main thread. Each test calls
 * install_tray, which puts the recording icon into the guarded state.tray slot where refresh_tray
 * looks for it. Failures are injected through the recording handle and icon, and a poisoned slot
 * is expected to make the refresh a no-op.
 */
#include "app/tray_refresh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/notify.h"
#include "poison.h"
#include "support/recording_app_handle.h"

namespace ambertide::app {
namespace {

using ambertide::test::RecordingAppHandle;
using ambertide::test::RecordingTrayIcon;

// A tray as the set-up hook leaves it: paused, no suggestions.
std::shared_ptr<RecordingTrayIcon> install_tray(RecordingAppHandle& app, AppState& state) {
  platform::TraySpec spec;
  spec.id = "main";
  spec.tooltip = "Ambertide \u2014 observation paused";
  spec.menu = {{"status", "Local observation: Paused", false},
               {"toggle", "Resume observation", true},
               {"suggestions", "No suggestions", false}};
  auto icon = app.create_tray(std::move(spec));
  // The icon is stored through the slot's guarded accessor, whose result must be truthy; without
  // this step refresh_tray finds no tray, as in the no-tray test below.
  EXPECT_TRUE(state.tray.with([&](auto& slot) { slot = TrayHandles{*icon}; }));
  // Returns the handle's recorded tray, so the test can read the texts, flags and call log that
  // the refresh left on it.
  return app.tray();
}

TEST(TrayTexts, FollowTheStateAndTheCount) {
  struct Case {
    bool observing;
    std::uint64_t count;
    const char* status;
    const char* toggle;
    const char* suggestions;
    const char* tooltip;
  };
  // Counts 0, 1, 2 and 11 cover the empty case, the singular and the plural under both flags. For
  // example, {false, 1} must give "Suggestions (1)" and a tooltip ending in "· 1 suggestion",
  // while a count of 0 leaves the count out of the tooltip altogether.
  const Case cases[] = {
      {true, 0, "Local observation: Active", "Pause observation", "No suggestions",
       "Ambertide \u2014 observing"},
      {true, 1, "Local observation: Active", "Pause observation", "Suggestions (1)",
       "Ambertide \u2014 observing \u00B7 1 suggestion"},
      {true, 2, "Local observation: Active", "Pause observation", "Suggestions (2)",
       "Ambertide \u2014 observing \u00B7 2 suggestions"},
      {false, 0, "Local observation: Paused", "Resume observation", "No suggestions",
       "Ambertide \u2014 observation paused"},
      {false, 1, "Local observation: Paused", "Resume observation", "Suggestions (1)",
       "Ambertide \u2014 observation paused \u00B7 1 suggestion"},
      {false, 2, "Local observation: Paused", "Resume observation", "Suggestions (2)",
       "Ambertide \u2014 observation paused \u00B7 2 suggestions"},
      {false, 11, "Local observation: Paused", "Resume observation", "Suggestions (11)",
       "Ambertide \u2014 observation paused \u00B7 11 suggestions"},
  };
  for (const auto& c : cases) {
    // A fresh handle and state for each case, so calls from one case never show up in the next.
    RecordingAppHandle app;
    AppState state;
    auto tray = install_tray(app, state);
    refresh_tray(app, state, c.observing, c.count);
    EXPECT_EQ(tray->item_text("status"), c.status);
    EXPECT_EQ(tray->item_text("toggle"), c.toggle);
    EXPECT_EQ(tray->item_text("suggestions"), c.suggestions);
    // The suggestions item is enabled exactly when the count is above zero.
    EXPECT_EQ(tray->item_enabled("suggestions"), c.count > 0);
    EXPECT_EQ(tray->tooltip(), c.tooltip);
  }
}

// Every icon call fails, yet all five updates must still be attempted in order, so one failure
// does not stop the rest.
TEST(TrayRefresh, EachFailedUpdateStillLetsTheNextRun) {
  RecordingAppHandle app;
  AppState state;
  auto tray = install_tray(app, state);
  tray->fail_calls(true);
  refresh_tray(app, state, true, 3);
  EXPECT_EQ(tray->calls(), (std::vector<std::string>{
                               "text status=Local observation: Active",
                               "text toggle=Pause observation",
                               "text suggestions=Suggestions (3)",
                               "enabled suggestions=1",
                               "tooltip Ambertide \u2014 observing \u00B7 3 suggestions",
                           }));
}

TEST(TrayRefresh, NoTrayOrAPoisonedSlotDoesNothing) {
  RecordingAppHandle app;
  AppState without;
  // The slot was never filled, so refresh_tray must simply return; there is nothing to inspect
  // beyond it not crashing.
  refresh_tray(app, without, true, 1);  // no tray was built

  AppState state;
  auto tray = install_tray(app, state);
  // Once the slot is poisoned, the refresh must not reach the icon at all, so its call log stays
  // empty.
  test::poison(state.tray);
  refresh_tray(app, state, true, 1);
  EXPECT_TRUE(tray->calls().empty());
}

TEST(NotifySuggestionsChanged, EmitsAtOnceAndLeavesTheTrayToTheMainThread) {
  RecordingAppHandle app;  // queues posted tasks
  AppState state;
  auto tray = install_tray(app, state);
  state.observing = true;

  // The event goes out synchronously with the count as {"open":2}, while the tray stays untouched
  // until the queued task runs.
  notify_suggestions_changed(app, state, 2);
  EXPECT_EQ(app.emitted(),
            (std::vector<ambertide::test::EmittedEvent>{{"suggestions-changed", "{\"open\":2}"}}));
  EXPECT_TRUE(tray->calls().empty());
  EXPECT_EQ(app.queued(), 1u);

  // The flag read when notifying is the one the refresh shows.
  state.observing = false;
  // run_posted returns the number of queued tasks it ran; here that is exactly one, the deferred
  // refresh.
  EXPECT_EQ(app.run_posted(), 1u);
  EXPECT_EQ(tray->item_text("status"), "Local observation: Active");
  EXPECT_EQ(tray->tooltip(), "Ambertide \u2014 observing \u00B7 2 suggestions");
}

TEST(NotifySuggestionsChanged, FailuresToEmitOrPostAreIgnored) {
  RecordingAppHandle app;
  AppState state;
  auto tray = install_tray(app, state);
  app.fail_emits(true);
  app.fail_posts(true);
  // Both emit and post fail. The emit is still recorded once and nothing is queued, and since
  // nothing is returned, these counts are the only visible trace of the failures.
  notify_suggestions_changed(app, state, 0);
  EXPECT_EQ(app.emitted().size(), 1u);
  EXPECT_EQ(app.queued(), 0u);

  app.fail_posts(false);
  // With posting allowed again, the queued refresh for a count of zero shows "No suggestions" and
  // disables the item.
  notify_suggestions_changed(app, state, 0);
  EXPECT_EQ(app.run_posted(), 1u);
  EXPECT_EQ(tray->item_text("suggestions"), "No suggestions");
  EXPECT_FALSE(tray->item_enabled("suggestions"));
}

TEST(ShowMainWindow, AsksTheShell) {
  RecordingAppHandle app;
  // Forwards straight to the handle, which counts one show.
  show_main_window(app);
  EXPECT_EQ(app.shown(), 1);
}

}  // namespace
}  // namespace ambertide::app
