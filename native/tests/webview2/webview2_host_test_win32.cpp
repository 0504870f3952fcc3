// The window's WebView2 host against the stand-in loader built beside this
// suite (no runtime runs under Wine): what it sets up, shows, focuses and
// serves, how it survives one crashed page and reports the second, how a failed
// creation is shown, and that everything it registered is undone and released.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/executable_path.h"
#include "platform/window_shell.h"
#include "support/window_texts.h"
#include "webview2/fake_webview2.h"

namespace ambertide::platform {
namespace {

constexpr std::uint8_t page_bytes[] = {'<', 'p', '>'};
constexpr std::uint8_t script_bytes[] = {'1', ';'};

std::string notice_text() {
  return test::child_window_texts(test::own_main_window());
}

// One step of a test on the main thread: it acts once `ready` holds.
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};

class WebView2HostTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto program = own_executable_path();
    ASSERT_TRUE(program) << program.error();
    loader_ = LoadLibraryW((program->parent_path() / L"WebView2Loader.dll").c_str());
    ASSERT_NE(loader_, nullptr);
    fake_ = function<FakeWebView2Reset>("fake_webview2_reset")();
    request = function<FakeWebView2Request>("fake_webview2_request");
    process_failed = function<FakeWebView2ProcessFailed>("fake_webview2_process_failed");
    navigation = function<FakeWebView2Navigation>("fake_webview2_navigation");
    new_window = function<FakeWebView2Navigation>("fake_webview2_new_window");
    message = function<FakeWebView2Message>("fake_webview2_message");
  }

  void TearDown() override {
    if (loader_ != nullptr) FreeLibrary(loader_);
  }

  template <typename Function>
  Function function(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loader_, name)));
  }

  // Builds a shell that shows its window at set-up and runs `steps` in order,
  // checking every few milliseconds; answers the exit code (1: a step never
  // became ready within a minute, a bound only on a hang).
  int run(const std::string& app_id, std::vector<Step> steps, InvokeHandler on_invoke = {}) {
    ShellConfig config;
    config.app_id = app_id;
    config.files = {{"index.html", page_bytes}, {"main.js", script_bytes}};
    shell = make_window_shell(std::move(config));
    ShellHooks hooks;
    hooks.on_setup = [this] { shell->show_main_window(); };
    hooks.on_close_requested = [] { return CloseDecision::keep_open; };
    hooks.on_invoke = std::move(on_invoke);
    shell->set_hooks(std::move(hooks));
    const auto started = shell->build({"prog.exe"}, "C:\\");
    if (!started) {
      ADD_FAILURE() << started.error();
      return -1;
    }

    std::size_t next = 0;
    std::atomic<bool> finished{false};
    // Posted from another thread with pauses, so that the loop also goes idle
    // and WebView2's timers (the stand-in's completions) come through.
    std::thread poller([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!finished && std::chrono::steady_clock::now() < deadline) {
        Sleep(10);
        (void)shell->post_to_main([&] {
          if (finished || next == steps.size() || !steps[next].ready()) return;
          steps[next++].act();
          if (next == steps.size()) {
            finished = true;
            shell->request_exit(0);
          }
        });
      }
      if (!finished.exchange(true)) shell->request_exit(1);
    });
    const int code = shell->run();
    finished = true;
    poller.join();
    shell.reset();
    return code;
  }

  HMODULE loader_ = nullptr;
  FakeWebView2* fake_ = nullptr;
  FakeWebView2Request request = nullptr;
  FakeWebView2ProcessFailed process_failed = nullptr;
  FakeWebView2Navigation navigation = nullptr;
  FakeWebView2Navigation new_window = nullptr;
  FakeWebView2Message message = nullptr;
  std::unique_ptr<WindowShell> shell;
};

// A request of the bridge script, with the token the host gave it.
std::wstring invoke_message(const FakeWebView2& fake, const char* token_or_none, const char* name) {
  std::string token = token_or_none != nullptr ? token_or_none : "";
  if (token_or_none == nullptr) {
    const std::wstring script = fake.bridge_script;
    const auto at = script.find(L"const token = \"");
    if (at != std::wstring::npos) {
      const std::wstring wide = script.substr(at + 15, 32);
      token.assign(wide.begin(), wide.end());
    }
  }
  const std::string text = R"({"token":")" + token + R"(","kind":"invoke","id":"p-1","cmd":")" +
                           name + R"(","args":{}})";
  return std::wstring(text.begin(), text.end());
}

TEST_F(WebView2HostTest, ShowsServesAndFocusesOurPageReloadsOneCrashAndUndoesEverything) {
  int focus_before_show = 0;
  std::vector<std::string> invoked;
  const InvokeHandler on_invoke = [&](std::string name, std::string, Reply reply) {
    invoked.push_back(name);
    reply.ok("1");
    return Handled::yes;
  };
  const std::vector<Step> steps = {
      {[&] { return fake_->navigated[0] != L'\0'; },
       [&] {
         EXPECT_STREQ(fake_->navigated, L"https://ambertide.localhost/index.html");
         EXPECT_STREQ(fake_->filter, L"https://ambertide.localhost/*");
         EXPECT_EQ(fake_->subscriptions, 5);
         EXPECT_EQ(fake_->scripts_added, 1);  // the bridge, before any page script
         EXPECT_EQ(fake_->dev_tools, 0);
         EXPECT_EQ(fake_->status_bar, 0);
         EXPECT_EQ(fake_->web_messages, 1);
         EXPECT_EQ(fake_->visible, 1);  // shown before the view was ready
         EXPECT_GE(fake_->focus_moves, 1);
         EXPECT_GT(fake_->bounds.right, 0);
         EXPECT_EQ(shell->page_uri(), "https://ambertide.localhost/index.html");

         const struct {
           const wchar_t* uri;
           int status;
         } requests[] = {
             {L"https://ambertide.localhost/main.js?v=2#top", 200},
             {L"https://ambertide.localhost/?view=signals", 200},
             {L"https://ambertide.localhost/index.html#devices", 200},
             {L"https://ambertide.localhost/missing.js?v=2", 404},
         };
         for (const auto& r : requests) EXPECT_EQ(request(r.uri), r.status) << r.uri;
         EXPECT_EQ(request(L"https://ambertide.localhost/main.js?v=1"), 200);
         EXPECT_STREQ(fake_->response_headers,
                      L"Content-Type: text/javascript; charset=utf-8\r\n"
                      L"Content-Security-Policy: default-src 'self'; style-src 'self' "
                      L"'unsafe-inline'; img-src 'self' data:\r\n"
                      L"X-Content-Type-Options: nosniff");

         // The view goes nowhere else and opens no window.
         EXPECT_TRUE(navigation(L"https://example.com/"));
         EXPECT_TRUE(navigation(L"https://ambertide.localhost.evil.example/index.html"));
         EXPECT_FALSE(navigation(L"https://ambertide.localhost/index.html#signals"));
         EXPECT_TRUE(new_window(L"https://ambertide.localhost/index.html"));

         // Only our page's bridge, with its token, reaches the commands.
         const std::wstring own = L"https://ambertide.localhost/index.html";
         message(L"https://example.com/", invoke_message(*fake_, nullptr, "ping").c_str());
         message(own.c_str(),
                 invoke_message(*fake_, "0123456789abcdef0123456789abcdef", "ping").c_str());
         message(own.c_str(), invoke_message(*fake_, nullptr, "ping").c_str());
         EXPECT_EQ(invoked, std::vector<std::string>{"ping"});

         EXPECT_TRUE(shell->emit("observation-changed", "{}"));
         shell->hide_main_window();
       }},
      {[&] { return fake_->visible == 0; },
       [&] {
         EXPECT_EQ(fake_->scripts_run, 2);  // the answer and the event
         focus_before_show = fake_->focus_moves;
         shell->show_main_window();
       }},
      {[&] { return fake_->visible == 1; },
       [&] {
         EXPECT_GT(fake_->focus_moves, focus_before_show);
         ShowWindow(test::own_main_window(), SW_MINIMIZE);
       }},
      {[&] { return fake_->visible == 0; },
       [&] { ShowWindow(test::own_main_window(), SW_RESTORE); }},
      {[&] { return fake_->visible == 1; },
       [&] {
         process_failed(1);  // the page's process ended: it is loaded again
         EXPECT_EQ(fake_->reloads, 1);
         process_failed(3);  // a frame's process: nothing to do
         EXPECT_EQ(fake_->reloads, 1);
         EXPECT_EQ(notice_text(), "");
         process_failed(1);  // again: the window says so
       }},
      {[&] { return fake_->subscriptions == 0; },
       [&] {
         EXPECT_EQ(fake_->reloads, 1);
         EXPECT_EQ(fake_->closes, 1);
         EXPECT_EQ(fake_->handlers_leaked, 0);
         EXPECT_NE(notice_text().find("This window cannot show its page: the page's process "
                                      "failed again after a reload."),
                   std::string::npos)
             << notice_text();
         PostMessageW(test::own_main_window(), WM_CLOSE, 0, 0);
       }},
      {[&] { return !shell->main_window_visible(); }, [] {}},
  };
  EXPECT_EQ(run("ambertide.webview2-test-page", steps, on_invoke), 0);
  EXPECT_EQ(fake_->handlers_leaked, 0);
}

TEST_F(WebView2HostTest, ACreationThatCompletesAfterTheWindowIsGoneTouchesNothing) {
  {
    ShellConfig config;
    config.app_id = "ambertide.webview2-test-gone";
    auto gone = make_window_shell(std::move(config));
    ASSERT_TRUE(gone->build({"prog.exe"}, "C:\\"));
  }
  // The runtime completes the environment only now, on this thread's loop;
  // then a few more turns give a wrongly requested controller time to come.
  auto pump = [] {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(5);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (fake_->environments == 0 && std::chrono::steady_clock::now() < deadline) pump();
  for (int i = 0; i < 20; ++i) pump();
  EXPECT_EQ(fake_->environments, 1);
  EXPECT_EQ(fake_->controllers, 0);
  EXPECT_EQ(fake_->handlers_leaked, 0);
}

TEST_F(WebView2HostTest, AFailedCreationIsShownWithItsResultAndLeavesNothingBehind) {
  const struct {
    HRESULT create_result;
    HRESULT environment_result;
    const char* shown;
  } cases[] = {
      {HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK,
       "no Microsoft Edge WebView2 Runtime is installed (HRESULT 0x80070002)."},
      {S_OK, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
       "the WebView2 environment could not be created (HRESULT 0x80070005)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    fake_ = function<FakeWebView2Reset>("fake_webview2_reset")();
    fake_->create_result = c.create_result;
    fake_->environment_result = c.environment_result;
    const std::vector<Step> steps = {
        {[&] { return !notice_text().empty(); },
         [&] {
           EXPECT_NE(
               notice_text().find(std::string("This window cannot show its page: ") + c.shown),
               std::string::npos)
               << notice_text();
           EXPECT_NE(notice_text().find("Install the Microsoft Edge WebView2 Runtime"),
                     std::string::npos);
           EXPECT_EQ(fake_->controllers, 0);
           EXPECT_EQ(fake_->handlers_leaked, 0);
           EXPECT_EQ(shell->page_uri(), "");
           EXPECT_TRUE(shell->emit("observation-changed", "{}"));  // dropped, not failed
         }},
    };
    EXPECT_EQ(run("ambertide.webview2-test-failed", steps), 0);
    EXPECT_EQ(fake_->scripts_run, 0);
    EXPECT_EQ(fake_->handlers_leaked, 0);
  }
}

}  // namespace
}  // namespace ambertide::platform
