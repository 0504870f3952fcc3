// The program's shell: the window with its web view (or the headless host),
// the command bridge, the single-instance facility and the main thread's
// event loop. `main` fills in the hooks, builds the shell and runs it; the
// rest of the program sees the shell only as an AppHandle.
//
// Order of use (main thread):
//   shell->set_hooks(hooks);
//   auto started = shell->build(args, cwd);   // claims the single instance
//   if (!started) -> print, exit 101; if (*started == Startup::handed_over) -> exit 0
//   return shell->run();                      // on_setup, then events until request_exit
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "platform/single_instance.h"
#include "util/result.h"

namespace ambertide::platform {

// Answers one command request, exactly once, from any thread. Copies share the
// answer: the first ok/err wins and later ones are dropped. A request whose
// last copy is dropped unanswered is rejected, so the page never waits forever.
class Reply {
 public:
  // Receives (true, value) or (false, error value); both are JSON texts.
  using Sink = std::function<void(bool ok, std::string json)>;
  explicit Reply(Sink sink);

  void ok(std::string json) const;   // resolves with the JSON value
  void err(std::string json) const;  // rejects with the JSON value (an error text is a JSON string)
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// A JSON value as text that a shell may splice into its output or a script:
// compact, with member order kept; a text that is not JSON (a caller's fault)
// becomes that text as a JSON string.
std::string compact_json_value(std::string json);

// Text of the rejection for a name no command answers to; a long name is cut
// with an ellipsis, so the answer stays small whatever the page sent.
std::string command_not_found_error(std::string_view name);

// One request from the page or the headless host's input may be at most this
// long; a longer one is refused unread.
inline constexpr std::size_t max_request_bytes = std::size_t{16} << 20;
std::string request_too_large_error();
// The refusal of a request whose member `key` is nested deeper than the JSON
// readers go (util::json_max_depth).
std::string request_too_deep_error(std::string_view key);

enum class Handled { yes, no };

// The command dispatcher: name, arguments (a JSON object text) and the reply.
// Called on the main thread. Returns Handled::no for an unknown name, and the
// shell then rejects the request with command_not_found_error(name).
using InvokeHandler = std::function<Handled(std::string name, std::string args_json, Reply reply)>;

// What a close request of the main window ends in.
enum class CloseDecision { close, keep_open };

// Events of the event loop; the exit event comes once, on the main thread,
// after request_exit and before run() returns.
enum class RunEvent { ready, exit };

// Every hook is optional and runs on the main thread.
struct ShellHooks {
  // Once, when the event loop is ready, before any request is delivered.
  std::function<void()> on_setup;
  InvokeHandler on_invoke;
  // The user asked to close the main window. keep_open leaves it as it is (the
  // hook may hide it or emit an event); close, or no hook, ends the program with 0.
  std::function<CloseDecision()> on_close_requested;
  std::function<void(RunEvent)> on_run_event;
  // Another process of this user was started and handed over its arguments.
  std::function<void(SecondStart)> on_second_instance;
};

enum class Startup { primary, handed_over };

class Shell : public AppHandle {
 public:
  // Before build().
  virtual void set_hooks(ShellHooks hooks) = 0;
  // Creates the window (hidden) and claims the single instance. When another
  // process of this user runs, hands it `args` and `cwd` and answers handed_over:
  // the caller then exits with 0. The error is the shell's text.
  virtual util::Result<Startup> build(const std::vector<std::string>& args,
                                      const std::string& cwd) = 0;
  // Runs the event loop until request_exit; returns the requested exit code.
  virtual int run() = 0;
};

}  // namespace ambertide::platform
