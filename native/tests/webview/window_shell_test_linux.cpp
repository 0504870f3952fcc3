// The Linux window under a virtual display (the suite runs under xvfb-run).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/single_instance.h"
#include "platform/window_shell.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace ambertide::platform {
namespace {

using namespace std::chrono_literals;

// Wraps the text's bytes, reinterpreted as uint8_t, with the text's size. No terminating NUL is
// included, because a string_view's size excludes it.
UiFile page(const char* path, std::string_view text) {
  return {path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}};
}

// Runs the main context until the condition holds or the time is up (a bound
// only on a hang: a loaded machine is slow, never stuck).
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // With may_block FALSE, the iteration returns at once and reports whether anything was
    // dispatched. The 5 ms sleep happens only on an idle turn, so a busy loop is never slowed
    // while an idle one does not spin.
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(5ms);
  }
  return true;
}

class WindowShellTest : public ::testing::Test {
 protected:
  // Overwrites any inherited XDG_RUNTIME_DIR with this test's own temporary directory, so each
  // test starts from an empty one. The child-process tests hand the same path to their children.
  void SetUp() override { setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1); }

  // The shell is returned even when a check fails, so the test's later waits time out rather than
  // crash. value_or(handed_over) makes a failed build fail the second check as well.
  std::unique_ptr<WindowShell> start(std::vector<UiFile> files, ShellHooks hooks) {
    ShellConfig config;
    config.app_id = "ambertide.window-test";
    config.files = std::move(files);
    auto shell = make_window_shell(std::move(config));
    shell->set_hooks(std::move(hooks));
    const auto started = shell->build({"test"}, "/");
    EXPECT_TRUE(started) << (started ? "" : started.error());
    EXPECT_EQ(started.value_or(Startup::handed_over), Startup::primary);
    return shell;
  }

  // What pages reported through the bridge with the command "report".
  std::vector<util::Json> reports;
  // Answers "report" itself by parsing the args into `reports` and replying null. Every other
  // command goes to `more`, which sees only the name and the reply. With no `more`, the command is
  // declined with Handled::no.
  InvokeHandler recorder(std::function<Handled(const std::string&, const Reply&)> more = {}) {
    return [this, more](std::string name, std::string args, Reply reply) {
      if (name == "report") {
        reports.push_back(util::Json::parse(args));
        reply.ok("null");
        return Handled::yes;
      }
      return more ? more(name, reply) : Handled::no;
    };
  }

  test::TempDir runtime;
};

constexpr std::string_view plain_page = "<!doctype html><title>t</title><p>hello</p>";

TEST_F(WindowShellTest, TheWindowIsCreatedHiddenAndShowsAndHidesOnRequest) {
  auto shell = start({page("index.html", plain_page)}, {});
  ASSERT_TRUE(pump_until([&] { return shell->page_uri() == "ambertide://localhost/index.html"; }));
  EXPECT_FALSE(shell->main_window_visible());
  // Shown from another thread and joined at once, so the request must travel to the main loop. The
  // window becomes visible only while the loop is pumped below.
  std::thread([&] { shell->show_main_window(); }).join();
  ASSERT_TRUE(pump_until([&] { return shell->main_window_visible(); }));
  shell->hide_main_window();
  ASSERT_TRUE(pump_until([&] { return !shell->main_window_visible(); }));
}

// The expected report has inline false: the inline script does not run, while the module script
// loaded from a file does.
constexpr std::string_view bridge_page = R"(<!doctype html>
<script>window.inlineRan = true;</script>
<script type="module" src="bridge.js"></script>)";

// Traced: echo comes back from a worker, nope and fails reject, report #1 is sent, then send_ping.
// The first ping reports #2, unlistens and calls ping_again, whose ping finds no listener, so
// report #3 says pings 1.
constexpr std::string_view bridge_js = R"(
const a = window.ambertide;
const result = { inline: window.inlineRan === true, type: typeof a.invoke };
result.echo = await a.invoke('echo', { list: [1, 'two'], nested: { b: true } });
try { await a.invoke('nope', {}); } catch (error) { result.unknown = error; }
try { await a.invoke('fails'); } catch (error) { result.fails = error; }
let pings = 0;
const unlisten = await a.listen('ping', async (event) => {
  pings += 1;
  await a.invoke('report', { ping: event });
  unlisten();
  await a.invoke('ping_again');
  await a.invoke('report', { pings });
});
await a.invoke('report', result);
await a.invoke('send_ping');
)";

TEST_F(WindowShellTest, TheBridgeRoundTripsInvokeAndListenFromAnyThread) {
  // The hooks capture `raw` by reference and read it only when called, which is after it is set
  // from the started shell.
  WindowShell* raw = nullptr;
  std::vector<std::thread> workers;
  ShellHooks hooks;
  hooks.on_invoke = recorder([&](const std::string& name, const Reply& reply) {
    if (name == "echo") {
      // Answered from another thread, as task commands are.
      workers.emplace_back([reply] { reply.ok(R"({"list":[1,"two"],"nested":{"b":true}})"); });
      return Handled::yes;
    }
    if (name == "fails") {
      reply.err("\"SIGNED_OUT\"");
      return Handled::yes;
    }
    if (name == "send_ping") {
      // An emit from a worker thread; this exercises the "from any thread" half of the test name.
      workers.emplace_back([raw] { (void)raw->emit("ping", R"({"n":1})"); });
      reply.ok("null");
      return Handled::yes;
    }
    if (name == "ping_again") {
      // Reaches the page before the answer does, and finds no listener.
      (void)raw->emit("ping", R"({"n":2})");
      reply.ok("null");
      return Handled::yes;
    }
    return Handled::no;
  });
  auto shell =
      start({page("index.html", bridge_page), page("bridge.js", bridge_js)}, std::move(hooks));
  raw = shell.get();
  ASSERT_TRUE(pump_until([&] { return reports.size() >= 3; }));
  EXPECT_EQ(reports[0], util::Json::parse(R"({"inline":false,"type":"function",
      "echo":{"list":[1,"two"],"nested":{"b":true}},
      "unknown":"Command nope not found","fails":"SIGNED_OUT"})"));
  // An event reaches its listener as an object holding the event's name and its payload.
  EXPECT_EQ(reports[1], util::Json::parse(R"({"ping":{"event":"ping","payload":{"n":1}}})"));
  EXPECT_EQ(reports[2], util::Json::parse(R"({"pings":1})"));
  // Workers are joined only after the page has reported, so each reply and emit has already been
  // delivered.
  for (auto& worker : workers) worker.join();
}

constexpr std::string_view limits_page = R"(<!doctype html>
<script type="module" src="limits.js"></script>)";

// 5000 nested arrays pass the 128-level limit. The 16 MiB string plus the request's own fields
// passes the 16 MiB limit. The 100000-character name is cut to 64 characters in the error.
constexpr std::string_view limits_js = R"(
const a = window.ambertide;
const result = {};
let deep = 1;
for (let i = 0; i < 5000; i++) deep = [deep];
try { await a.invoke('report', { deep }); } catch (error) { result.deep = error; }
try {
  await a.invoke('report', { big: 'x'.repeat(16 * 1024 * 1024) });
} catch (error) { result.big = error; }
try { await a.invoke('y'.repeat(100000)); } catch (error) { result.long = error; }
await a.invoke('report', result);
)";

TEST_F(WindowShellTest, TheBridgeRefusesDeepLargeAndLongRequestsAndGoesOn) {
  ShellHooks hooks;
  hooks.on_invoke = recorder();
  auto shell =
      start({page("index.html", limits_page), page("limits.js", limits_js)}, std::move(hooks));
  ASSERT_TRUE(pump_until([&] { return !reports.empty(); }));
  // Each refused request is answered with its error, and the page still sends its final report, so
  // the bridge goes on after a refusal.
  EXPECT_EQ(reports[0], (util::Json{
                            {"deep", "the request's `args` is nested deeper than 128 levels"},
                            {"big", "the request is larger than 16 MiB"},
                            {"long", "Command " + std::string(64, 'y') + "… not found"},
                        }));
}

constexpr std::string_view leaving_page = R"(<!doctype html>
<script type="module" src="leave.js"></script>)";

// Tries both a new window and a navigation away, then reports its address after 1.5 s, long enough
// for either to have taken effect.
constexpr std::string_view leave_js = R"(
window.open('http://127.0.0.1:1/popup');
location.assign('about:blank');
setTimeout(() => window.ambertide.invoke('report', { href: location.href }), 1500);
)";

TEST_F(WindowShellTest, APageThatTriesToLeaveStaysOnItsPage) {
  ShellHooks hooks;
  hooks.on_invoke = recorder();
  auto shell =
      start({page("index.html", leaving_page), page("leave.js", leave_js)}, std::move(hooks));
  ASSERT_TRUE(pump_until([&] { return !reports.empty(); }));
  EXPECT_EQ(reports[0]["href"], "ambertide://localhost/index.html");
  EXPECT_EQ(shell->page_uri(), "ambertide://localhost/index.html");
}

TEST_F(WindowShellTest, SetUpRunsInTheLoopAndTheExitEventEndsIt) {
  std::vector<std::string> order;
  WindowShell* raw = nullptr;
  ShellHooks hooks;
  hooks.on_setup = [&] {
    order.push_back("setup");
    // Requested inside on_setup, yet the order below still shows the ready event before exit, and
    // run answers the code given here.
    raw->request_exit(3);
  };
  hooks.on_run_event = [&](RunEvent event) {
    order.push_back(event == RunEvent::exit ? "exit" : "ready");
  };
  auto shell = start({page("index.html", plain_page)}, std::move(hooks));
  raw = shell.get();
  EXPECT_EQ(shell->run(), 3);
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "ready", "exit"}));
}

TEST_F(WindowShellTest, ASecondStartExitsWithZeroAndTheFirstShowsItsWindow) {
  const std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", runtime.path().string()}};
  test::ChildProcess first(AMBERTIDE_WEBVIEW_PROBE, {}, env);
  ASSERT_EQ(first.read_line(), "ready");

  // Started with the same runtime directory as the first, so it finds the first instance. It must
  // hand its arguments over and exit 0 without printing anything.
  test::ChildProcess second(AMBERTIDE_WEBVIEW_PROBE, {"--minimized", "two words"}, env);
  EXPECT_EQ(second.wait(), 0);
  EXPECT_EQ(second.read_rest(), "");
  const auto handed = first.read_line();
  ASSERT_TRUE(handed);
  // The first prints the handed-over arguments as a JSON array. Only its start and its last two
  // entries are checked.
  EXPECT_TRUE(handed->starts_with(R"(second-start [")")) << *handed;
  EXPECT_TRUE(handed->find(R"("--minimized","two words"])") != std::string::npos) << *handed;
  EXPECT_EQ(first.read_line(), "visible");

  // Closing the first's input lets it end, and it is expected to exit with 0.
  first.close_input();
  EXPECT_EQ(first.wait(), 0);
}

TEST_F(WindowShellTest, AStartWhileTheFirstEndsWaitsForItToGoAndRunsAsTheFirst) {
  const std::map<std::string, std::string> env{{"XDG_RUNTIME_DIR", runtime.path().string()}};
  test::ChildProcess first(AMBERTIDE_WEBVIEW_PROBE, {}, env);
  ASSERT_EQ(first.read_line(), "ready");
  // A busy main thread gets the quit and then the start: its loop ends with
  // the start still queued, so the start is never taken.
  ASSERT_TRUE(first.write_line("hold"));
  ASSERT_EQ(first.read_line(), "holding");
  ASSERT_TRUE(first.write_line("quit"));
  ASSERT_EQ(first.read_line(), "quitting");
  test::ChildProcess second(AMBERTIDE_WEBVIEW_PROBE, {"--minimized"}, env);
  // Still running after a second: the start waits on the first rather than giving up or taking
  // over.
  EXPECT_FALSE(second.wait(1s)) << "the start ended though the first never took it";
  ASSERT_TRUE(first.write_line("release"));
  ASSERT_EQ(first.read_line(), "ending");
  // The first holds its claim through its exit work, longer than a start gives
  // an instance that does not answer at all.
  EXPECT_FALSE(second.wait(std::chrono::milliseconds(hand_over_timeout_ms + 1500)));
  first.close_input();
  EXPECT_EQ(first.wait(), 0);
  // Once the first has gone, the second runs as the primary instance and prints ready.
  EXPECT_EQ(second.read_line(), "ready");
  second.close_input();
  EXPECT_EQ(second.wait(), 0);
}

}  // namespace
}  // namespace ambertide::platform

namespace ambertide::platform {
namespace {

// Takes the first toplevel, or null when there is none; these tests have a single window.
// g_list_free frees only the list nodes, not the windows.
GtkWindow* only_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* found = windows != nullptr ? GTK_WINDOW(windows->data) : nullptr;
  g_list_free(windows);
  return found;
}

TEST_F(WindowShellTest, CloseRequestsGoToTheHookWhichMayKeepTheWindow) {
  int requests = 0;
  WindowShell* raw = nullptr;
  ShellHooks hooks;
  hooks.on_setup = [&] {
    // The close is posted, so it happens on the loop after on_setup has returned and the window
    // has been shown.
    raw->show_main_window();
    (void)raw->post_to_main([&] { gtk_window_close(only_window()); });
  };
  hooks.on_close_requested = [&] {
    // The first request keeps the window open and queues a second close, which checks that the
    // window is still visible. The second request closes it, so run answers 0 with two requests
    // counted.
    if (++requests == 1) {
      // Kept: the window stays as it is, and the user closes it again.
      (void)raw->post_to_main([&] {
        EXPECT_TRUE(raw->main_window_visible());
        gtk_window_close(only_window());
      });
      return CloseDecision::keep_open;
    }
    return CloseDecision::close;
  };
  auto shell = start({page("index.html", plain_page)}, std::move(hooks));
  raw = shell.get();
  EXPECT_EQ(shell->run(), 0);
  EXPECT_EQ(requests, 2);
}

}  // namespace
}  // namespace ambertide::platform
