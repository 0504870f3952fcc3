/*
 * Tests HeadlessShell, which reads JSON lines from an input stream and writes answers and events
 * as compact JSON lines to an output stream. HeadlessRun wires a shell to in-memory input and an
 * ostringstream. Its run installs ShellHooks, checks that build reports a primary start, and runs
 * the loop until input ends or an exit is requested. on_setup runs before any line is read,
 * on_invoke answers commands through a Reply, on_run_event sees ready and exit, and
 * on_close_requested decides what a window close does.
 */
#include "platform/headless_shell.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

namespace ambertide::platform {
namespace {

// Runs a shell over the given input lines and collects what it writes.
struct HeadlessRun {
  // Declared before shell, so the stream already exists when the shell is constructed with a
  // reference to it.
  std::ostringstream out;
  HeadlessShell shell;

  explicit HeadlessRun(const std::string& input)
      : shell(std::make_shared<std::istringstream>(input), out) {}

  int run(ShellHooks hooks) {
    shell.set_hooks(std::move(hooks));
    // build has to succeed as the primary start before run, with "/" as the working folder.
    EXPECT_EQ(shell.build({"program"}, "/"), Startup::primary);
    return shell.run();
  }
};

// echo sends its args back as the answer. fails answers with an error whose JSON is a string.
// Anything else returns Handled::no, which the shell reports as not found.
Handled echo_commands(const std::string& name, const std::string& args, const Reply& reply) {
  if (name == "echo") {
    reply.ok(args);
    return Handled::yes;
  }
  if (name == "fails") {
    reply.err("\"SIGNED_OUT\"");
    return Handled::yes;
  }
  return Handled::no;
}

// Missing or null args reach the handler as {}. An error payload is written as given. Names are
// matched exactly, so a trailing space is not found. Surrounding spaces, any key order and string
// ids are all accepted.
TEST(HeadlessShell, AnswersRequestsInTheirProtocol) {
  struct Case {
    std::string request;
    std::string answer;
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"echo","args":{"b":1,"a":[true,null]}})",
       R"({"id":1,"ok":{"b":1,"a":[true,null]}})"},
      {R"({"id":2,"cmd":"echo"})", R"({"id":2,"ok":{}})"},
      {R"({"id":3,"cmd":"echo","args":null})", R"({"id":3,"ok":{}})"},
      {R"({"id":4,"cmd":"fails","args":{}})", R"({"id":4,"err":"SIGNED_OUT"})"},
      {R"({"id":5,"cmd":"x","args":{}})", R"({"id":5,"err":"Command x not found"})"},
      {R"({"id":6,"cmd":"echo ","args":{}})", R"({"id":6,"err":"Command echo  not found"})"},
      {R"({"id":7,"args":{}})", R"({"id":7,"err":"the request has no command name"})"},
      {R"(  {"cmd":"echo","id":"eight"}  )", R"({"id":"eight","ok":{}})"},
  };
  for (const auto& c : cases) {
    // Each case gets its own shell, so the output holds only that case's answer.
    HeadlessRun run(c.request + "\n");
    ShellHooks hooks;
    hooks.on_invoke = [](std::string name, std::string args, Reply reply) {
      return echo_commands(name, args, reply);
    };
    EXPECT_EQ(run.run(std::move(hooks)), 0);
    EXPECT_EQ(run.out.str(), c.answer + "\n") << c.request;
  }
}

// Lines that are not JSON, a non-object, a blank line and a window open line all write nothing. A
// CRLF ending is accepted. With no hooks, every command is reported as not found.
TEST(HeadlessShell, WritesNothingForUnreadableLinesAndAnswersWithoutAHandler) {
  HeadlessRun run("not json\n[1,2]\n\n{\"window\":\"open\"}\n{\"id\":1,\"cmd\":\"settings\"}\r\n");
  EXPECT_EQ(run.run({}), 0);
  EXPECT_EQ(run.out.str(), "{\"id\":1,\"err\":\"Command settings not found\"}\n");
}

// The slow request's Reply is copied and kept, then answered from another thread after fast has
// been answered. Output follows the order of the answers, not of the requests.
TEST(HeadlessShell, TaskAnswersMayComeOutOfOrderFromOtherThreads) {
  HeadlessRun run(R"({"id":1,"cmd":"slow"})"
                  "\n"
                  R"({"id":2,"cmd":"fast"})"
                  "\n");
  std::optional<Reply> slow;
  std::thread worker;
  ShellHooks hooks;
  hooks.on_invoke = [&](std::string name, std::string, Reply reply) {
    if (name == "slow") {
      slow = reply;
    } else {
      reply.ok("\"fast\"");
      // Joining at once means the slow answer is written while the shell is still running this
      // request.
      worker = std::thread([answer = *slow] { answer.ok("\"slow\""); });
      worker.join();
    }
    return Handled::yes;
  };
  EXPECT_EQ(run.run(std::move(hooks)), 0);
  EXPECT_EQ(run.out.str(), "{\"id\":2,\"ok\":\"fast\"}\n{\"id\":1,\"ok\":\"slow\"}\n");
}

// A second answer on the same Reply writes nothing. A Reply dropped without answering writes "the
// command ended without an answer".
TEST(HeadlessShell, AReplyAnswersOnceAndADroppedOneRejects) {
  HeadlessRun run(R"({"id":1,"cmd":"twice"})"
                  "\n"
                  R"({"id":2,"cmd":"never"})"
                  "\n");
  ShellHooks hooks;
  hooks.on_invoke = [](std::string name, std::string, Reply reply) {
    if (name == "twice") {
      reply.ok("1");
      reply.err("2");
    }
    return Handled::yes;
  };
  EXPECT_EQ(run.run(std::move(hooks)), 0);
  EXPECT_EQ(run.out.str(),
            "{\"id\":1,\"ok\":1}\n{\"id\":2,\"err\":\"the command ended without an answer\"}\n");
}

// emit rewrites its payload compactly, so { "open" : 3 } becomes {"open":3}, from any thread.
// HeadlessOpener writes an opened event for both URLs and file paths, with quotes escaped.
TEST(HeadlessShell, EventsAreCompactLinesFromAnyThread) {
  HeadlessRun run("");
  ShellHooks hooks;
  hooks.on_setup = [&] {
    (void)run.shell.emit("suggestions-changed", "{ \"open\" : 3 }");
    std::thread([&] { (void)run.shell.emit("close-requested", "null"); }).join();
    HeadlessOpener opener(run.shell);
    EXPECT_TRUE(opener.open_url("https://site.example/devices"));
    EXPECT_TRUE(opener.reveal_file("/tmp/report \"1\".json"));
  };
  EXPECT_EQ(run.run(std::move(hooks)), 0);
  EXPECT_EQ(run.out.str(),
            "{\"event\":\"suggestions-changed\",\"payload\":{\"open\":3}}\n"
            "{\"event\":\"close-requested\",\"payload\":null}\n"
            "{\"event\":\"opened\",\"payload\":\"https://site.example/devices\"}\n"
            "{\"event\":\"opened\",\"payload\":\"/tmp/report \\\"1\\\".json\"}\n");
}

// The expected order is setup, then ready, then each request, then exit at end of input.
TEST(HeadlessShell, SetUpRunsFirstAndTheExitEventLastAtEndOfInput) {
  HeadlessRun run(R"({"id":1,"cmd":"echo"})"
                  "\n");
  std::vector<std::string> order;
  ShellHooks hooks;
  hooks.on_setup = [&] { order.push_back("setup"); };
  hooks.on_invoke = [&](std::string name, std::string, Reply reply) {
    order.push_back(name);
    reply.ok("null");
    return Handled::yes;
  };
  hooks.on_run_event = [&](RunEvent event) {
    order.push_back(event == RunEvent::exit ? "exit" : "ready");
  };
  EXPECT_EQ(run.run(std::move(hooks)), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"setup", "ready", "echo", "exit"}));
}

// request_exit inside a handler still lets that reply be written, then stops the loop before the
// second line; run returns 7.
TEST(HeadlessShell, ExitCodeOfTheRequestEndsTheLoopBeforeLaterLines) {
  HeadlessRun run(R"({"id":1,"cmd":"quit"})"
                  "\n"
                  R"({"id":2,"cmd":"quit"})"
                  "\n");
  int calls = 0;
  ShellHooks hooks;
  hooks.on_invoke = [&](std::string, std::string, Reply reply) {
    ++calls;
    run.shell.request_exit(7);
    reply.ok("null");
    return Handled::yes;
  };
  EXPECT_EQ(run.run(std::move(hooks)), 7);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(run.out.str(), "{\"id\":1,\"ok\":null}\n");
}

// keep_open lets the following line be handled; with no hook, a close ends the run with 0 and the
// later request is never answered.
TEST(HeadlessShell, CloseRequestsGoToTheHookWhichMayKeepTheWindow) {
  HeadlessRun kept(R"({"window":"close"})"
                   "\n"
                   R"({"id":1,"cmd":"after"})"
                   "\n");
  ShellHooks hooks;
  hooks.on_setup = [&] { kept.shell.show_main_window(); };
  hooks.on_close_requested = [&] {
    kept.shell.hide_main_window();
    return CloseDecision::keep_open;
  };
  EXPECT_EQ(kept.run(std::move(hooks)), 0);
  EXPECT_FALSE(kept.shell.main_window_visible());
  EXPECT_EQ(kept.out.str(), "{\"id\":1,\"err\":\"Command after not found\"}\n");

  HeadlessRun closed(R"({"window":"close"})"
                     "\n"
                     R"({"id":1,"cmd":"after"})"
                     "\n");
  EXPECT_EQ(closed.run({}), 0);
  EXPECT_EQ(closed.out.str(), "");
}

// Each tray line calls on_menu with the item id on the main thread. The disabled "off" item is
// skipped, and "quit" ends the run before "after" is read.
TEST(HeadlessShell, TrayLinesPickEnabledMenuItemsOnTheMainThread) {
  HeadlessRun run(R"({"tray":"scan"})"
                  "\n"
                  R"({"tray":"off"})"
                  "\n"
                  R"({"tray":"quit"})"
                  "\n"
                  R"({"id":1,"cmd":"after"})"
                  "\n");
  std::vector<std::string> picked;
  std::shared_ptr<TrayIcon> tray;
  const auto main_thread = std::this_thread::get_id();
  ShellHooks hooks;
  hooks.on_setup = [&] {
    TraySpec spec;
    spec.id = "main";
    spec.on_menu = [&](std::string_view id) {
      EXPECT_EQ(std::this_thread::get_id(), main_thread);
      picked.emplace_back(id);
      if (id == "quit") run.shell.request_exit(0);
    };
    tray = run.shell.create_tray(std::move(spec)).value();
    EXPECT_TRUE(tray->set_item_enabled("off", false));
  };
  EXPECT_EQ(run.run(std::move(hooks)), 0);
  EXPECT_EQ(picked, (std::vector<std::string>{"scan", "quit"}));
  EXPECT_EQ(run.out.str(), "");
}

// A task posted from another thread during setup runs on the main thread before run returns. After
// the run ends, post_to_main returns false.
TEST(HeadlessShell, PostedTasksRunOnTheMainThreadAndNotAfterTheEnd) {
  HeadlessRun run("");
  const auto main_thread = std::this_thread::get_id();
  bool ran = false;
  ShellHooks hooks;
  hooks.on_setup = [&] {
    std::thread([&] {
      EXPECT_TRUE(run.shell.post_to_main([&] {
        EXPECT_EQ(std::this_thread::get_id(), main_thread);
        ran = true;
      }));
    }).join();
  };
  EXPECT_EQ(run.run(std::move(hooks)), 0);
  EXPECT_TRUE(ran);
  EXPECT_FALSE(run.shell.post_to_main([] {}));
}

}  // namespace
}  // namespace ambertide::platform
