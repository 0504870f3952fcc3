// The Win32 window under Wine (with a virtual display): created hidden, shown
// on request, close requests to the hook, second starts handed over. Wine has
// no WebView2 runtime and no loader lies beside the tests, so the window shows
// why its page is missing.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>

#include "platform/window_shell.h"
#include "support/window_texts.h"

namespace ambertide::platform {
namespace {

HWND find_main_window() {
  return FindWindowW(L"AmbertideRuveriduzMainWindow", nullptr);
}

TEST(Win32WindowShell, RunsFromSetUpThroughSecondStartAndCloseRequestsToExit) {
  ShellConfig config;
  config.app_id = "ambertide.window-test";
  auto shell = make_window_shell(std::move(config));
  std::vector<std::string> steps;
  std::optional<SecondStart> handed;
  int close_requests = 0;

  ShellHooks hooks;
  hooks.on_setup = [&] {
    steps.push_back(shell->main_window_visible() ? "setup visible" : "setup hidden");
    shell->show_main_window();
    (void)shell->post_to_main([&] {
      steps.push_back(shell->main_window_visible() ? "shown" : "not shown");
      // A second start from elsewhere: it hands over and is told to exit.
      std::thread([&] {
        auto second = claim_single_instance("ambertide.window-test",
                                            {{"prog.exe", "--minimized"}, "C:\\work"}, {});
        steps.push_back(second && *second == nullptr ? "handed over" : "not handed over");
      }).join();
    });
  };
  hooks.on_second_instance = [&](SecondStart start) {
    handed = std::move(start);
    PostMessageW(find_main_window(), WM_CLOSE, 0, 0);
  };
  hooks.on_close_requested = [&] {
    if (++close_requests == 1) {
      shell->hide_main_window();
      (void)shell->post_to_main([&] {
        steps.push_back(shell->main_window_visible() ? "still shown" : "hidden");
        PostMessageW(find_main_window(), WM_CLOSE, 0, 0);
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
  EXPECT_EQ(steps, (std::vector<std::string>{"setup hidden", "ready", "shown", "handed over",
                                             "hidden", "exit"}));
  ASSERT_TRUE(handed);
  EXPECT_EQ(handed->args, (std::vector<std::string>{"prog.exe", "--minimized"}));
  EXPECT_EQ(handed->cwd, "C:\\work");
  EXPECT_EQ(close_requests, 2);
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
      shown_text = test::child_window_texts(find_main_window());
      PostMessageW(find_main_window(), WM_CLOSE, 0, 0);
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

}  // namespace
}  // namespace ambertide::platform
