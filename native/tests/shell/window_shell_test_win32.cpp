// The Win32 window under Wine (with a virtual display): created hidden, shown
// on request, close requests to the hook, second starts handed over. Wine has
// no WebView2 runtime and no loader lies beside the tests, so the window shows
// why its page is missing.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/window_shell.h"
#include "support/eventually.h"
#include "support/window_texts.h"

namespace ambertide::platform {
namespace {

TEST(Win32WindowShell, RunsFromSetUpThroughSecondStartAndCloseRequestsToExit) {
  ShellConfig config;
  config.app_id = "ambertide.window-test";
  auto shell = make_window_shell(std::move(config));
  std::vector<std::string> steps;
  std::optional<SecondStart> handed;
  int close_requests = 0;

  std::thread second_start;
  ShellHooks hooks;
  hooks.on_setup = [&] {
    steps.push_back(shell->main_window_visible() ? "setup visible" : "setup hidden");
    shell->show_main_window();
    (void)shell->post_to_main([&] {
      steps.push_back(shell->main_window_visible() ? "shown" : "not shown");
      // A second start from elsewhere: it hands over and is told to exit once
      // this thread has taken it, so it runs beside the loop.
      second_start = std::thread([&] {
        auto second = claim_single_instance("ambertide.window-test",
                                            {{"prog.exe", "--minimized"}, "C:\\work"}, {});
        const bool ok = second && *second == nullptr;
        (void)shell->post_to_main([&, ok] {
          steps.push_back(ok ? "handed over" : "not handed over");
          PostMessageW(test::own_main_window(), WM_CLOSE, 0, 0);
        });
      });
    });
  };
  hooks.on_second_instance = [&](SecondStart start) { handed = std::move(start); };
  hooks.on_close_requested = [&] {
    if (++close_requests == 1) {
      shell->hide_main_window();
      (void)shell->post_to_main([&] {
        steps.push_back(shell->main_window_visible() ? "still shown" : "hidden");
        PostMessageW(test::own_main_window(), WM_CLOSE, 0, 0);
      });
      return CloseDecision::keep_open;
    }
    return CloseDecision::close;
  };
  hooks.on_run_event = [&](RunEvent event) {
    steps.push_back(event == RunEvent::exit ? "exit" : "ready");
  };
  shell->set_hooks(std::move(hooks));

  const auto started = shell->build({"prog.exe"}, "C:\\");
  ASSERT_TRUE(started) << started.error();
  ASSERT_EQ(*started, Startup::primary);
  EXPECT_EQ(shell->run(), 0);
  second_start.join();
  EXPECT_EQ(steps, (std::vector<std::string>{"setup hidden", "ready", "shown", "handed over",
                                             "hidden", "exit"}));
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->args, (std::vector<std::string>{"prog.exe", "--minimized"}));
  EXPECT_EQ(handed->cwd, "C:\\work");
  EXPECT_EQ(close_requests, 2);
}

TEST(Win32WindowShell, AStartWhileTheLoopEndsWaitsForTheClaimAndRunsAsTheFirst) {
  // Declared first so that it goes last: the start ends only once the shell has.
  std::future<util::Result<std::unique_ptr<InstanceGuard>>> second;
  ShellConfig config;
  config.app_id = "ambertide.window-test-ending";
  auto shell = make_window_shell(std::move(config));
  bool taken = false;

  ShellHooks hooks;
  // The quit comes first and the start while this thread is still busy: the
  // loop ends with the start queued behind the quit, never taken.
  hooks.on_setup = [&] {
    shell->request_exit(0);
    second = std::async(std::launch::async, [] {
      return claim_single_instance("ambertide.window-test-ending", {{"prog.exe"}, "C:\\"}, {});
    });
    EXPECT_EQ(second.wait_for(std::chrono::seconds(1)), std::future_status::timeout)
        << "the start ended though this instance never took it";
  };
  hooks.on_second_instance = [&](SecondStart) { taken = true; };
  shell->set_hooks(std::move(hooks));

  ASSERT_TRUE(shell->build({"prog.exe"}, "C:\\"));
  EXPECT_EQ(shell->run(), 0);
  // The ended shell holds its claim until it goes, longer than a start gives
  // an instance that does not answer at all.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(hand_over_timeout_ms + 1500)),
            std::future_status::timeout);
  shell.reset();
  ASSERT_TRUE(test::ready(second));
  auto claimed = second.get();
  ASSERT_TRUE(claimed) << claimed.error();
  EXPECT_NE(*claimed, nullptr);
  EXPECT_FALSE(taken);
}

TEST(Win32WindowShell, WithoutTheWebViewTheWindowSaysWhyAndClosingItHides) {
  ShellConfig config;
  config.app_id = "ambertide.window-test-no-view";
  auto shell = make_window_shell(std::move(config));
  std::string shown_text;
  bool shown = false;
  bool hidden_after_close = false;
  int ran_after_close = 0;

  ShellHooks hooks;
  hooks.on_setup = [&] {
    shell->show_main_window();
    (void)shell->post_to_main([&] {
      shown = shell->main_window_visible();
      shown_text = test::child_window_texts(test::own_main_window());
      PostMessageW(test::own_main_window(), WM_CLOSE, 0, 0);
    });
  };
  // As the program does before the tray was explained: it asks the page,
  // which is not there.
  hooks.on_close_requested = [&] {
    EXPECT_TRUE(shell->emit("close-requested", "null"));
    (void)shell->post_to_main([&] {
      (void)shell->post_to_main([&] {
        hidden_after_close = !shell->main_window_visible();
        ++ran_after_close;
        shell->request_exit(0);
      });
    });
    return CloseDecision::keep_open;
  };
  shell->set_hooks(std::move(hooks));

  ASSERT_TRUE(shell->build({"prog.exe"}, "C:\\"));
  EXPECT_EQ(shell->run(), 0);
  EXPECT_TRUE(shown);
  EXPECT_NE(shown_text.find("This window cannot show its page: WebView2Loader.dll could not be "
                            "loaded from the program's folder (HRESULT 0x8007007E)."),
            std::string::npos)
      << shown_text;
  EXPECT_NE(shown_text.find("Install the Microsoft Edge WebView2 Runtime"), std::string::npos)
      << shown_text;
  EXPECT_NE(shown_text.find("its tray icon and menu work as usual"), std::string::npos)
      << shown_text;
  EXPECT_TRUE(hidden_after_close);
  EXPECT_EQ(ran_after_close, 1);
}

TEST(Win32WindowShell, RequestedExitCodeEndsTheLoop) {
  ShellConfig config;
  config.app_id = "ambertide.window-test-exit";
  auto shell = make_window_shell(std::move(config));
  ShellHooks hooks;
  hooks.on_setup = [&] { shell->request_exit(7); };
  shell->set_hooks(std::move(hooks));
  ASSERT_TRUE(shell->build({"prog.exe"}, "C:\\"));
  EXPECT_EQ(shell->run(), 7);
  EXPECT_FALSE(shell->post_to_main([] {}));
}

// The exit hook has run by the time WM_ENDSESSION returns, once, and the
// loop then ends with 0; a session end that was called off changes nothing.
TEST(Win32WindowShell, EndingTheSessionRunsTheExitHookBeforeTheMessageReturns) {
  const struct {
    WPARAM ending;
    std::vector<std::string> steps;
  } cases[] = {
      {TRUE, {"query: 1", "exit", "returned", "exit code 0"}},
      {FALSE, {"query: 1", "returned", "exit", "exit code 3"}},
  };
  for (const auto& c : cases) {
    ShellConfig config;
    config.app_id = "ambertide.window-test-session";
    auto shell = make_window_shell(std::move(config));
    std::vector<std::string> steps;
    ShellHooks hooks;
    hooks.on_setup = [&] {
      HWND window = test::own_main_window();
      const LRESULT query = SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
      steps.push_back("query: " + std::to_string(query));
      SendMessageW(window, WM_ENDSESSION, c.ending, ENDSESSION_LOGOFF);
      steps.push_back("returned");
      // A quit asked for after the session ended keeps its exit code of 0.
      shell->request_exit(3);
    };
    hooks.on_run_event = [&](RunEvent event) {
      if (event == RunEvent::exit) steps.push_back("exit");
    };
    shell->set_hooks(std::move(hooks));
    ASSERT_TRUE(shell->build({"prog.exe"}, "C:\\"));
    steps.push_back("exit code " + std::to_string(shell->run()));
    EXPECT_EQ(steps, c.steps) << "ending: " << c.ending;
  }
}

// Without a manifest the test runs unaware of DPI, at 96 per inch.
TEST(Win32WindowShell, ClientAreaHasTheConfiguredSizeAndTheMinimumCountsWithoutTheFrame) {
  ShellConfig config;
  config.app_id = "ambertide.window-test-size";
  auto shell = make_window_shell(std::move(config));
  ShellHooks hooks;
  hooks.on_setup = [&] {
    HWND window = test::own_main_window();
    RECT work{};
    RECT frame{};
    RECT client{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    EXPECT_GE(frame.left, work.left);
    EXPECT_GE(frame.top, work.top);
    EXPECT_LE(frame.right, work.right);
    EXPECT_LE(frame.bottom, work.bottom);
    RECT wanted{0, 0, 1040, 720};
    AdjustWindowRectEx(&wanted, WS_OVERLAPPEDWINDOW, FALSE, 0);
    if (wanted.right - wanted.left <= work.right - work.left &&
        wanted.bottom - wanted.top <= work.bottom - work.top) {
      EXPECT_EQ(client.right, 1040);
      EXPECT_EQ(client.bottom, 720);
      // Centred in the work area.
      EXPECT_LE(std::abs((frame.left - work.left) - (work.right - frame.right)), 1);
    }

    MINMAXINFO limits{};
    SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT minimum{0, 0, 720, 520};
    AdjustWindowRectEx(&minimum, WS_OVERLAPPEDWINDOW, FALSE, 0);
    EXPECT_EQ(limits.ptMinTrackSize.x, minimum.right - minimum.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, minimum.bottom - minimum.top);
    shell->request_exit(0);
  };
  shell->set_hooks(std::move(hooks));
  ASSERT_TRUE(shell->build({"prog.exe"}, "C:\\"));
  EXPECT_EQ(shell->run(), 0);
}

}  // namespace
}  // namespace ambertide::platform
