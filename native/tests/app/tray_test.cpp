/*
 * Checks how the tray turns clicks into shell requests and observation toggles. tray_spec builds
 * the menu, tooltip and embedded icon. on_tray_menu_event and on_tray_icon_event map an item id or
 * a mouse event to show, emit and exit calls on the AppHandle, and build_tray hands the spec to
 * the shell's create_tray and returns its result. RecordingApp logs each request as a string, in
 * order. FakeObservation supplies TrayActions whose getter reads, and whose setter records, a
 * stored flag, so a toggle's effect shows up as the list of requested values.
 */
#include "app/tray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ambertide::app {
namespace {

using platform::MouseButton;
using platform::TrayIconEvent;
using Calls = std::vector<std::string>;

// A shell that records what the tray asks of it, in order.
class RecordingApp final : public platform::AppHandle {
 public:
  // Each emit is logged before the optional failure, so a failed emit still appears in calls.
  util::Status emit(std::string_view event, std::string payload_json) override {
    calls.push_back("emit " + std::string(event) + " " + payload_json);
    if (fail_emit) return util::fail("window gone");
    return {};
  }
  util::Status post_to_main(std::function<void()> task) override {
    // Runs the task inline instead of queuing it, so posted work has finished before the test
    // checks calls.
    task();
    return {};
  }
  void show_main_window() override { calls.push_back("show"); }
  void hide_main_window() override { calls.push_back("hide"); }
  void request_exit(int code) override { calls.push_back("exit " + std::to_string(code)); }
  // Keeps the spec so tests can call its handlers directly. On success it returns an empty
  // shared_ptr, which tests only check for success and never dereference.
  util::Result<std::shared_ptr<platform::TrayIcon>> create_tray(platform::TraySpec spec) override {
    created = std::move(spec);
    if (tray_error) return util::fail(*tray_error);
    return std::shared_ptr<platform::TrayIcon>();
  }

  Calls calls;
  bool fail_emit = false;
  // When set, create_tray fails with exactly this message.
  std::optional<std::string> tray_error;
  // The spec last given to create_tray, including its on_menu and on_icon handlers.
  std::optional<platform::TraySpec> created;
};

// The observation switch as the tray sees it: the stored setting and the
// requests it made.
struct FakeObservation {
  bool stored = false;
  std::optional<std::string> failure;
  std::vector<bool> requested;

  // The getter reads stored. The setter records every request, then either fails and leaves stored
  // unchanged or stores the new value.
  TrayActions actions() {
    return {[this] { return stored; },
            [this](bool enabled) -> util::Status {
              requested.push_back(enabled);
              if (failure) return util::fail(*failure);
              stored = enabled;
              return {};
            }};
  }
};

TEST(TraySpec, IsCreatedPausedWithoutSuggestions) {
  RecordingApp app;
  FakeObservation observation;
  const auto spec = tray_spec(app, observation.actions());
  EXPECT_EQ(spec.id, "main");
  EXPECT_EQ(spec.tooltip, "Ambertide \xE2\x80\x94 observation paused");  // em dash U+2014

  struct Item {
    std::string id, text;
    bool enabled;
  };
  // Separators have an empty id and text.
  const std::vector<Item> expected = {
      {"open", "Open Ambertide", true},
      {"", "", true},
      {"status", "Local observation: Paused", false},
      {"toggle", "Resume observation", true},
      {"scan", "Scan devices", true},
      {"suggestions", "No suggestions", false},
      {"", "", true},
      {"quit", "Quit Ambertide", true},
  };
  ASSERT_EQ(spec.menu.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(spec.menu[i].id, expected[i].id) << i;
    EXPECT_EQ(spec.menu[i].text, expected[i].text) << i;
    // Only items with an id have their enabled flag compared, so separators may carry any value.
    if (!expected[i].id.empty()) {
      EXPECT_EQ(spec.menu[i].enabled, expected[i].enabled) << i;
    }
  }
}

TEST(TraySpec, CarriesTheEmbeddedIconOf32By32Rgba) {
  RecordingApp app;
  const auto spec = tray_spec(app, {});
  const auto& png = spec.png;
  // The 8-byte signature plus the 25-byte IHDR chunk (4-byte length, 4-byte type, 13 data bytes,
  // 4-byte CRC) is 33 bytes, so a larger size keeps every read below in range.
  ASSERT_GT(png.size(), 33u);
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
  // Reads a big-endian 32-bit value; for bytes 00 00 00 20 it gives 32. The first byte is widened
  // to uint32_t so that shifting it by 24 cannot overflow a promoted int.
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
  };
  // Offset 16 is the 8 signature bytes plus the chunk's 4-byte length and 4-byte type, where the
  // IHDR data begins.
  EXPECT_EQ(be32(16), 32u);  // IHDR width
  EXPECT_EQ(be32(20), 32u);  // IHDR height
  EXPECT_EQ(png[24], 8);     // bits per channel
  EXPECT_EQ(png[25], 6);     // colour type: RGBA
}

TEST(TrayMenu, EachItemAsksTheShellInOrder) {
  struct Case {
    std::string item;
    Calls calls;
  };
  // Scan and suggestions show the window and then emit an event with a null payload. Quit exits
  // with 0 without showing anything. Status, a differently cased id and an empty id do nothing.
  const std::vector<Case> cases = {
      {"open", {"show"}},
      {"scan", {"show", "emit scan-requested null"}},
      {"suggestions", {"show", "emit open-suggestions null"}},
      {"quit", {"exit 0"}},
      {"status", {}},
      {"Open", {}},  // ids are exact
      {"", {}},
  };
  for (const auto& c : cases) {
    RecordingApp app;
    FakeObservation observation;
    on_tray_menu_event(app, observation.actions(), c.item);
    EXPECT_EQ(app.calls, c.calls) << c.item;
    // No item other than toggle may touch the observation setting.
    EXPECT_TRUE(observation.requested.empty()) << c.item;
  }
}

TEST(TrayMenu, AFailedEmitIsIgnored) {
  RecordingApp app;
  app.fail_emit = true;
  // Empty actions are enough because scan never calls them; the failed emit is swallowed, so the
  // logged calls are the same as on success.
  on_tray_menu_event(app, {}, "scan");
  EXPECT_EQ(app.calls, (Calls{"show", "emit scan-requested null"}));
}

TEST(TrayMenu, ToggleSwitchesTheStoredSetting) {
  RecordingApp app;
  FakeObservation observation;
  on_tray_menu_event(app, observation.actions(), "toggle");
  on_tray_menu_event(app, observation.actions(), "toggle");
  // Each toggle reads the stored flag and asks for its opposite: the initial false gives true, and
  // the stored true then gives false.
  EXPECT_EQ(observation.requested, (std::vector<bool>{true, false}));
  EXPECT_TRUE(app.calls.empty());  // the switch itself refreshes the tray and tells the page
}

TEST(TrayMenu, AFailedToggleGoesToStandardError) {
  RecordingApp app;
  FakeObservation observation;
  observation.failure = "could not start the observer: no window";
  ::testing::internal::CaptureStderr();
  on_tray_menu_event(app, observation.actions(), "toggle");
  // The stored setting decides, not the observer: it is retried as a start.
  on_tray_menu_event(app, observation.actions(), "toggle");
  const std::string printed = ::testing::internal::GetCapturedStderr();
  // Each failure prints one line: the prefix followed by the setter's message.
  EXPECT_EQ(printed,
            "observation toggle failed: could not start the observer: no window\n"
            "observation toggle failed: could not start the observer: no window\n");
  EXPECT_EQ(observation.requested, (std::vector<bool>{true, true}));
}

TEST(TrayIcon, OnlyALeftButtonReleaseShowsTheWindow) {
  using Kind = TrayIconEvent::Kind;
  // Only button_up with the left button shows the window; any other kind or button, a left double
  // click included, does nothing.
  const std::vector<std::pair<TrayIconEvent, bool>> cases = {
      {{Kind::button_up, MouseButton::left}, true},
      {{Kind::button_down, MouseButton::left}, false},
      {{Kind::double_click, MouseButton::left}, false},
      {{Kind::button_up, MouseButton::right}, false},
      {{Kind::button_up, MouseButton::middle}, false},
      {{Kind::enter, MouseButton::left}, false},
      {{Kind::move, MouseButton::left}, false},
      {{Kind::leave, MouseButton::left}, false},
  };
  for (const auto& [event, shows] : cases) {
    RecordingApp app;
    on_tray_icon_event(app, event);
    // The enums are printed as integers to identify the failing case.
    EXPECT_EQ(app.calls, shows ? Calls{"show"} : Calls{})
        << static_cast<int>(event.kind) << "/" << static_cast<int>(event.button);
  }
}

TEST(BuildTray, HandsTheSpecToTheShellWithItsHandlers) {
  RecordingApp app;
  FakeObservation observation;
  auto tray = build_tray(app, observation.actions());
  ASSERT_TRUE(tray) << tray.error();
  ASSERT_TRUE(app.created);
  // Calling the stored handlers stands in for the shell delivering events. They must act like the
  // free functions, and toggle must reach the observation actions.
  app.created->on_menu("suggestions");
  app.created->on_icon({TrayIconEvent::Kind::button_up, MouseButton::left});
  app.created->on_menu("toggle");
  EXPECT_EQ(app.calls, (Calls{"show", "emit open-suggestions null", "show"}));
  EXPECT_EQ(observation.requested, (std::vector<bool>{true}));
}

TEST(BuildTray, TheShellsErrorIsReturnedAsItIs) {
  RecordingApp app;
  app.tray_error = "no notification area";
  auto tray = build_tray(app, {});
  ASSERT_FALSE(tray);
  // The shell's error string is passed through unchanged.
  EXPECT_EQ(tray.error(), "no notification area");
}

}  // namespace
}  // namespace ambertide::app
