// The real window program under a virtual display, met as a user meets it: a
// minimized start, a second start, the close button, the keyboard and the
// sidebar, watched only through the X server and the files the program keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/session_file.h"
#include "build_settings.h"
#include "platform/single_instance.h"
#include "store/observation_store.h"
#include "support/child_process.h"
#include "support/fake_backend.h"
#include "support/scoped_env.h"
#include "support/stored_signals.h"
#include "support/temp_dir.h"
#include "support/token_builder.h"
#include "x_session.h"

namespace ambertide {
namespace {

using namespace std::chrono_literals;

constexpr char window_title[] = "Ambertide Ruveriduz";

class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.connected()) << "no X display: the suite runs under xvfb-run";
    // The single-instance socket lives here; a folder per test keeps tests
    // apart from each other and from a program the developer runs.
    std::filesystem::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
    // GTK without animations makes the page prefer reduced motion, and a caret
    // that does not blink lets a drawn view hold still between two looks.
    std::filesystem::create_directories(home / "config" / "gtk-3.0");
    std::ofstream(home / "config" / "gtk-3.0" / "settings.ini")
        << "[Settings]\ngtk-enable-animations=false\ngtk-cursor-blink=false\n";
  }

  std::filesystem::path runtime() const { return home / "runtime"; }
  std::filesystem::path store_path() const {
    return home / "appdata" / "Ambertide" / "observations.sqlite";
  }

  std::map<std::string, std::string> env() const {
    return {{"APPDATA", (home / "appdata").string()},
            {"USERPROFILE", (home / "profile").string()},
            {"HOME", home.path().string()},
            {"XDG_RUNTIME_DIR", runtime().string()},
            {"XDG_CONFIG_HOME", (home / "config").string()},
            {"XDG_CACHE_HOME", (home / "cache").string()},
            {"XDG_DATA_HOME", (home / "data").string()},
            // No accessibility bus under the virtual display: spare the warnings.
            {"NO_AT_BRIDGE", "1"}};
  }

  std::optional<Window> shown_window() { return x.find_window(window_title, true); }

  // The window's whole area once it has drawn something and held still for a
  // moment; `unlike` waits for a change first (a view switch, a dialog).
  std::optional<test::Capture> settled(Window window, const std::optional<test::Capture>& unlike,
                                       std::chrono::seconds limit = 90s) {
    const auto area = x.rect(window);
    if (!area) return std::nullopt;
    const test::WindowRect whole{0, 0, area->width, area->height};
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::optional<test::Capture> last;
    int same = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      auto now = x.capture(window, whole);
      if (now && now == last && now->colour_count() > 2 && (!unlike || *now != *unlike)) {
        if (++same == 3) return now;
      } else {
        same = 0;
      }
      last = std::move(now);
      std::this_thread::sleep_for(250ms);
    }
    return std::nullopt;
  }

  // Quits through the page's close dialog as a user does (the tray was not
  // explained yet): the close button, then "Quit Ambertide" from the keyboard.
  void quit_through_close_dialog(Window window, const test::Capture& page) {
    const test::WindowRect empty_sidebar{20, 300, 150, 200};
    const auto sidebar = x.capture(window, empty_sidebar);
    ASSERT_TRUE(sidebar);
    x.request_close(window);
    ASSERT_TRUE(test::poll_until([&] { return x.capture(window, empty_sidebar) != sidebar; }))
        << "no dialog came up";
    ASSERT_TRUE(settled(window, page)) << "the dialog never held still";
    x.focus(window);
    x.press_key("Tab");  // from "Keep running in tray" to "Quit Ambertide"
    x.press_key("Return");
  }

  test::TempDir home;
  test::XSession x;
};

TEST_F(RealProgram, MinimizedStartShowsNoWindowUntilASecondStartAndQuitStopsCleanly) {
  {
    // Observation on, as the user left it last time.
    std::filesystem::create_directories(store_path().parent_path());
    auto store = store::open_store(store_path());
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(store::write_meta(*store, "enabled", "1"));
  }
  test::ChildProcess first(AMBERTIDE_PROGRAM_EXE, {"--minimized"}, env());
  ASSERT_TRUE(first.started());
  // The observer's first sign of life comes from the set-up, just before it
  // would show the window.
  ASSERT_TRUE(test::poll_until([&] {
    auto store = store::open_store(store_path());
    return store && store::read_meta(*store, "last_alive").value_or(std::nullopt).has_value();
  })) << "the program never started its observer";
  // Nothing shows, and nothing comes to show a moment later either.
  EXPECT_FALSE(test::poll_until([&] { return shown_window().has_value(); }, 2s));
  EXPECT_FALSE(first.wait(0ms)) << "the first program ended";

  test::ChildProcess second(AMBERTIDE_PROGRAM_EXE, {"--minimized"}, env());
  EXPECT_EQ(second.wait(30s), 0);
  EXPECT_EQ(second.read_rest(), "");

  ASSERT_TRUE(test::poll_until([&] { return shown_window().has_value(); }))
      << "the second start did not bring the window forward";
  const Window window = *shown_window();
  const auto rect = x.rect(window);
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->width, 1040);
  EXPECT_EQ(rect->height, 720);

  // Closing before the tray was explained asks the page, which offers to quit.
  const auto page = settled(window, std::nullopt);
  ASSERT_TRUE(page) << "the page never drew";
  // The dialog's backdrop dims the whole page, even the sidebar's empty part
  // that nothing else on the page ever changes.
  const test::WindowRect empty_sidebar{20, 300, 150, 200};
  const auto sidebar = x.capture(window, empty_sidebar);
  ASSERT_TRUE(sidebar);
  x.request_close(window);
  ASSERT_TRUE(test::poll_until([&] { return x.capture(window, empty_sidebar) != sidebar; }))
      << "no dialog came up";
  const auto dialog = settled(window, page);
  ASSERT_TRUE(dialog) << "the dialog never held still";
  EXPECT_TRUE(test::save_png(
      *dialog, std::filesystem::path(AMBERTIDE_WINDOW_SCREENSHOTS_DIR) / "close-requested.png"));
  EXPECT_TRUE(shown_window().has_value()) << "the close request closed the window";
  x.focus(window);
  x.press_key("Tab");  // from "Keep running in tray" to "Quit Ambertide"
  x.press_key("Return");
  EXPECT_EQ(first.wait(60s), 0);

  test::expect_clean_stop_last(store_path());
}

// Where the sidebar's buttons are in the window at its starting size.
struct View {
  const char* name;
  int x;
  int y;
};
constexpr View views[] = {
    {"devices", 0, 0}, {"suggestions", 95, 127}, {"signals", 95, 164}, {"settings", 95, 201}};

TEST_F(RealProgram, ShowsEachViewOfThePage) {
  test::ChildProcess program(AMBERTIDE_PROGRAM_EXE, {}, env());
  ASSERT_TRUE(test::poll_until([&] { return shown_window().has_value(); }));
  const Window window = *shown_window();
  const std::filesystem::path out = AMBERTIDE_WINDOW_SCREENSHOTS_DIR;

  std::optional<test::Capture> shown;
  for (const auto& view : views) {
    SCOPED_TRACE(view.name);
    if (view.x != 0) x.click(window, view.x, view.y);
    auto now = settled(window, shown);
    ASSERT_TRUE(now) << "the view never drew";
    EXPECT_EQ(now->width, 1040);
    EXPECT_EQ(now->height, 720);
    // A page that draws holds text, icons and shades, not a blank area.
    EXPECT_GT(now->colour_count(), 20u);
    EXPECT_TRUE(test::save_png(*now, out / (std::string(view.name) + ".png")));
    shown = std::move(now);
  }
}

TEST_F(RealProgram, QuitHidesTheWindowAtOnceAndEndsWhileABackendRequestHangs) {
  {
    std::filesystem::create_directories(store_path().parent_path());
    auto store = store::open_store(store_path());
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(store::write_meta(*store, "enabled", "1"));
    // Signed in before: the page's first account check refreshes the session.
    test::ScopedEnv app_data;
    app_data.set("APPDATA", (home / "appdata").string());
    ASSERT_TRUE(app::save_stored_session(
        *app::make_session_secret_store(),
        {account::test::token_for("u-1"), "refresh-1", "u-1", "ada@example.com"}));
  }
  // Every way out to the backend passes a proxy that takes the request and
  // never answers, as a stalled network would.
  test::FakeBackend proxy;
  ASSERT_TRUE(proxy.listening()) << proxy.error();
  for (int i = 0; i < 4; ++i) proxy.script(test::CannedAnswer::silent());
  auto environment = env();
  environment["https_proxy"] = environment["HTTPS_PROXY"] = proxy.base_url();

  test::ChildProcess program(AMBERTIDE_PROGRAM_EXE, {}, environment);
  ASSERT_TRUE(test::poll_until([&] { return shown_window().has_value(); }));
  const Window window = *shown_window();
  const auto page = settled(window, std::nullopt);
  ASSERT_TRUE(page) << "the page never drew";
  ASSERT_TRUE(test::poll_until([&] { return !proxy.requests().empty(); }))
      << "the page never asked the backend";

  quit_through_close_dialog(window, *page);
  // Gone from the screen before the program's own stop, not frozen on it.
  EXPECT_TRUE(test::poll_until([&] { return !shown_window().has_value(); }, 5s))
      << "the window stayed on screen after the quit";
  EXPECT_EQ(program.wait(60s), 0);
  test::expect_clean_stop_last(store_path());
}

// A store kept from long ago: the window answers and quits at once while the
// history is pruned behind it, and a start while the program is still ending
// waits for it and then runs as the program itself.
TEST_F(RealProgram, ALongHistoryHoldsNeitherTheQuitNorTheNextStart) {
  {
    std::filesystem::create_directories(store_path().parent_path());
    auto store = store::open_store(store_path());
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(store::write_meta(*store, "enabled", "1"));
    ASSERT_TRUE(store->connection().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
        "INSERT INTO signals (observed_at, kind, source) SELECT 1000000000000 + i, "
        "'system_resumed', 'power' FROM n;"));
  }
  test::ChildProcess first(AMBERTIDE_PROGRAM_EXE, {}, env());
  ASSERT_TRUE(test::poll_until([&] { return shown_window().has_value(); }));
  const Window window = *shown_window();
  const auto page = settled(window, std::nullopt);
  ASSERT_TRUE(page) << "the page never drew";
  quit_through_close_dialog(window, *page);
  ASSERT_TRUE(test::poll_until([&] { return !shown_window().has_value(); }))
      << "the window stayed on screen after the quit";

  test::ChildProcess next(AMBERTIDE_PROGRAM_EXE, {"--minimized"}, env());
  EXPECT_EQ(first.wait(60s), 0) << first.read_rest();
  EXPECT_FALSE(next.wait(2s)) << "the start during the quit did not stay: " << next.read_rest();
  // It is the program now: a further start hands over to it and its window shows.
  test::ChildProcess third(AMBERTIDE_PROGRAM_EXE, {}, env());
  EXPECT_EQ(third.wait(60s), 0);
  ASSERT_TRUE(test::poll_until([&] { return shown_window().has_value(); }))
      << "the program that took over does not answer";
  const Window shown = *shown_window();
  const auto again = settled(shown, std::nullopt);
  ASSERT_TRUE(again) << "the page never drew";
  quit_through_close_dialog(shown, *again);
  EXPECT_EQ(next.wait(60s), 0);
  test::expect_clean_stop_last(store_path());
}

// An instance of the program whose main thread hangs: it holds the claim and
// reads each start, but never takes one. A start gives up on it after a minute
// and fails as any start that cannot run, rather than wait for ever unseen.
TEST_F(RealProgram, AStartThatTheRunningInstanceNeverAnswersFails) {
  std::mutex mutex;
  std::vector<platform::SecondStartReply> never_taken;
  test::ScopedEnv runtime_env;
  runtime_env.set("XDG_RUNTIME_DIR", runtime().string());
  auto hung = platform::claim_single_instance(
      build::app_id, {{"hung"}, "/"}, [&](platform::SecondStart, platform::SecondStartReply reply) {
        std::lock_guard lock(mutex);
        never_taken.push_back(std::move(reply));
      });
  ASSERT_TRUE(hung && *hung) << (hung ? "" : hung.error());

  test::ChildProcess start(AMBERTIDE_PROGRAM_EXE, {}, env());
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(start.wait(platform::hand_over_answer_ms * 1ms + 60s), 101);
  EXPECT_GE(std::chrono::steady_clock::now() - started, platform::hand_over_answer_ms * 1ms);
  EXPECT_FALSE(shown_window());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(never_taken.size(), 1u) << "the start never reached the running instance";
    never_taken.clear();  // lets the listener go on, and the guard end
  }
}

TEST_F(RealProgram, StaysOpenForMinutesAndStillAnswers) {
  test::ChildProcess program(AMBERTIDE_PROGRAM_EXE, {}, env());
  ASSERT_TRUE(test::poll_until([&] { return shown_window().has_value(); }));
  const Window window = *shown_window();
  const auto start = std::chrono::steady_clock::now();
  const auto first = settled(window, std::nullopt);
  ASSERT_TRUE(first) << "the page never drew";
  // Longer than the web view's engine needs for its first collections.
  while (std::chrono::steady_clock::now() - start < 65s) {
    ASSERT_FALSE(program.wait(1s)) << "the program ended by itself";
  }
  x.click(window, views[2].x, views[2].y);  // the Signals view
  const auto signals = settled(window, first);
  ASSERT_TRUE(signals) << "the page no longer answers";
  quit_through_close_dialog(window, *signals);
  EXPECT_EQ(program.wait(60s), 0);
}

}  // namespace
}  // namespace ambertide
