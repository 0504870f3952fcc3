// The Win32 window under Wine (with a virtual display): created hidden, shown
// on request, close requests to the hook, second starts handed over.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/window_shell.h"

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
