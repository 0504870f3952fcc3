// The built window program when Windows ends the session: it lets the
// sign-out go on and, before it answers WM_ENDSESSION, stores the clean stop
// that a quit stores, so the next start sees no unclean stop. Windows may end
// the process as soon as that message returns; the test does just that.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "store/observation_store.h"
#include "store/signal_records.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/window_texts.h"
#include "support/wine.h"
#include "util/files.h"

namespace ambertide {
namespace {

using namespace std::chrono_literals;
using store::SignalKind;

class SessionEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (test::wine_without_display()) GTEST_SKIP() << "Wine has no X display for the window";
    std::filesystem::create_directories(home_ / "appdata" / "Ambertide");
    std::filesystem::create_directories(home_ / "profile");
    auto store = store::open_store(store_path());
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(store::write_meta(*store, "enabled", "1"));
  }

  std::filesystem::path store_path() const {
    return home_ / "appdata" / "Ambertide" / "observations.sqlite";
  }

  std::unique_ptr<test::ChildProcess> start_program() {
    return std::make_unique<test::ChildProcess>(
        AMBERTIDE_PROGRAM_EXE, std::vector<std::string>{"--minimized"},
        std::map<std::string, std::string>{{"APPDATA", util::path_text(home_ / "appdata")},
                                           {"USERPROFILE", util::path_text(home_ / "profile")}});
  }

  std::vector<store::Signal> signals(SignalKind kind) {
    auto store = store::open_store(store_path());
    if (!store) return {};
    return store::query_signals(*store, {.kind = kind}).value_or(std::vector<store::Signal>{});
  }

  // Until the observer of the `run`th start has recorded that start.
  bool wait_for_start(std::size_t run) {
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
      if (signals(SignalKind::ruveriduz_started).size() >= run) return true;
    }
    return false;
  }

  HWND wait_for_window(DWORD process) {
    for (auto deadline = std::chrono::steady_clock::now() + 60s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(100ms)) {
      if (HWND window = test::main_window_of(process)) return window;
    }
    return nullptr;
  }

  test::TempDir home_;
};

std::vector<std::string> reasons(const std::vector<store::Signal>& signals) {
  std::vector<std::string> out;
  for (const auto& signal : signals) {
    out.push_back(signal.detail ? signal.detail->value("reason", "") : "");
  }
  return out;
}

TEST_F(SessionEnd, TheStopIsStoredAsCleanBeforeWmEndSessionReturnsAndTheNextStartAgrees) {
  {
    auto program = start_program();
    ASSERT_TRUE(program->started());
    ASSERT_TRUE(wait_for_start(1));
    HWND window = wait_for_window(program->id());
    ASSERT_NE(window, nullptr);

    // The window opened at its client size for the screen's DPI.
    const UINT dpi = GetDpiForWindow(window) == 0 ? 96 : GetDpiForWindow(window);
    RECT client{};
    RECT work{};
    ASSERT_TRUE(GetClientRect(window, &client));
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    if (work.right - work.left >= MulDiv(1100, dpi, 96) &&
        work.bottom - work.top >= MulDiv(800, dpi, 96)) {
      EXPECT_EQ(client.right, MulDiv(1040, dpi, 96));
      EXPECT_EQ(client.bottom, MulDiv(720, dpi, 96));
    }

    DWORD_PTR answer = 0;
    ASSERT_NE(SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF,
                                  SMTO_ABORTIFHUNG, 30000, &answer),
              0);
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    ASSERT_NE(SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_ABORTIFHUNG,
                                  60000, &answer),
              0);
    // Windows may end the process now; nothing after this point may matter.
  }  // the child is terminated here if it has not ended by itself

  EXPECT_EQ(reasons(signals(SignalKind::ruveriduz_stopped)), (std::vector<std::string>{"clean"}));

  auto again = start_program();
  ASSERT_TRUE(again->started());
  ASSERT_TRUE(wait_for_start(2));
  // The next start found an orderly stop: no unclean or restart stop was added.
  EXPECT_EQ(reasons(signals(SignalKind::ruveriduz_stopped)), (std::vector<std::string>{"clean"}));
  EXPECT_EQ(reasons(signals(SignalKind::ruveriduz_started)),
            (std::vector<std::string>{"start", "start"}));
}

}  // namespace
}  // namespace ambertide
