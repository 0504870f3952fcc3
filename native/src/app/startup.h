// The program's life around its shell: the state and runtime every command
// shares, the set-up hook, a second start, close requests and the exit. The
// window program and the headless host both run it; only their shell and
// opener differ.
#pragma once

#include <chrono>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "account/service_config.h"
#include "app/app_state.h"
#include "app/command_context.h"
#include "app/task_runtime.h"
#include "platform/opener.h"
#include "platform/run_key.h"
#include "platform/shell.h"

namespace ambertide::app {

// Runs once when the event loop is ready: removes what killed writes left in
// the data folder, expires old suggestions and prunes the history on the
// blocking pool (the window never waits for it), builds the tray, starts the
// observer when the setting says so, sets the tray's texts and shows the window
// unless started with --minimized. Never fails: its own failures go to
// standard error and start-up goes on.
void setup_app(CommandContext& context, std::span<const std::string> args);

// A second process of this user handed over its arguments: bring the window
// forward whatever they say.
void on_second_instance(platform::AppHandle& app);

// The user asked to close the main window: it never closes. Once the tray was
// explained it hides; before that the page asks whether to keep running.
platform::CloseDecision on_main_window_event(CommandContext& context);

// How long the exit waits for the account tasks once their requests and the
// sign-in were told to end.
inline constexpr std::chrono::milliseconds exit_grace{2000};

// On the exit event (the shell has hidden the window already): removes the
// tray icon, stops the observer, so its clean stop is stored first, then ends
// the sign-in in progress and every request in flight and waits for the
// account tasks at most `exit_grace`.
void on_run_event(CommandContext& context, platform::RunEvent event);

// What the running program holds. Made once, after the shell and before it is
// built; lives until the shell's loop has returned.
class Program {
 public:
  // No run key means the user's own (platform::make_user_run_key).
  Program(platform::Shell& shell, platform::Opener& opener, account::ServiceConfig service,
          std::vector<std::string> args, std::unique_ptr<platform::RunKey> run_key = nullptr);
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The hooks that connect the shell to the program.
  platform::ShellHooks hooks();
  CommandContext& context() { return context_; }

  // What main returns once the shell's loop has ended with `code`. When an
  // account task still ran after the exit's grace period, the process ends here
  // at once, with that code: waiting would hold the quit, and destroying the
  // state under the task is not safe. The observer has stopped by then.
  int leave(int code);

 private:
  std::vector<std::string> args_;
  AppState state_;
  std::unique_ptr<platform::RunKey> run_key_;
  TaskRuntime runtime_;
  CommandContext context_;
  std::unique_ptr<AccountServices> account_;
};

// Parses the page's arguments and hands the request to the dispatcher.
platform::Handled invoke(CommandContext& context, std::string_view name, std::string_view args_json,
                         const platform::Reply& reply);

}  // namespace ambertide::app
