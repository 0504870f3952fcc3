#include "app/startup.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include "app/blocking_pool.h"
#include "app/events.h"
#include "app/invoke_handler.h"
#include "app/leftover_files.h"
#include "app/notify.h"
#include "app/observation_commands.h"
#include "app/session_slots.h"
#include "app/startup_args.h"
#include "app/store_access.h"
#include "app/tray.h"
#include "app/tray_refresh.h"
#include "app/upload_run.h"
#include "platform/executable_path.h"
#include "util/json.h"

namespace ambertide::app {

namespace {

// Between two pieces of a prune: rests, so that writers waiting for the lock
// get it, and wakes at once when the program exits. True when it does.
bool rest_unless_exiting(const std::stop_token& exiting) {
  std::mutex mutex;
  std::condition_variable_any rested;
  std::unique_lock lock(mutex);
  (void)rested.wait_for(lock, exiting, std::chrono::milliseconds(store::prune_rest_ms),
                        [] { return false; });
  return exiting.stop_requested();
}

// Suggestions past their time expire at once, before the page can list them.
// A long history of signals takes a while to prune: it goes on the blocking
// pool a piece at a time, so the window does not wait, commands write between
// pieces and a quit ends it. Suggestions expired at its end reach the page and
// the tray as the observer's do.
void start_maintenance(CommandContext& context) {
  (void)expire_suggestions();
  auto turn = context.state.prune_gate.try_enter();
  if (!turn) return;
  const auto exiting = context.runtime.stop_token();
  const auto pruning = context.runtime.spawn_blocking(
      [held = std::make_shared<store::PruneGate::Turn>(std::move(*turn)), &app = context.app,
       &state = context.state, exiting] {
        if (prune_history([&exiting] { return rest_unless_exiting(exiting); }) == 0) return;
        (void)app.post_to_main([&app, &state, exiting] {
          // A change still queued when the program has quit finds no one to tell.
          if (exiting.stop_requested()) return;
          const std::uint64_t open = open_suggestion_count();
          (void)app.emit(event::suggestions_changed, event::suggestions_changed_payload({open}));
          refresh_tray(app, state, state.observing.load(), open);
        });
      });
  if (!pruning) (void)prune_history([] { return true; });
}

}  // namespace

void setup_app(CommandContext& context, std::span<const std::string> args) {
  // Before anything of this run writes there.
  remove_data_folder_leftovers();
  start_maintenance(context);

  if (auto tray = build_tray(context.app, tray_actions(context)); !tray) {
    std::cerr << "tray icon could not be created: " << tray.error() << "\n";
  } else {
    // A poisoned slot drops the handles: the program then runs without a tray.
    (void)context.state.tray.with(
        [&](std::optional<TrayHandles>& slot) { slot = TrayHandles{std::move(*tray)}; });
  }

  if (observation_enabled()) {
    // No factory means this computer's own services, as for set_observation.
    auto started = context.observer_services
                       ? start_observation(context.app, context.state, context.observer_services)
                       : start_observation(context.app, context.state);
    if (!started) {
      std::cerr << "observation could not start: " << started.error() << "\n";
    }
  }

  refresh_tray(context.app, context.state, observation_enabled(), open_suggestion_count());

  if (!has_minimized_flag(args)) context.app.show_main_window();
}

void on_second_instance(platform::AppHandle& app) {
  app.show_main_window();
}

platform::CloseDecision on_main_window_event(CommandContext& context) {
  if (is_tray_explained()) {
    context.app.hide_main_window();
  } else {
    (void)context.app.emit(event::close_requested, std::string(event::null_payload));
  }
  return platform::CloseDecision::keep_open;
}

void on_run_event(CommandContext& context, platform::RunEvent event) {
  if (event != platform::RunEvent::exit) return;
  // Nothing may look alive while the program stops; the loop that would
  // answer the icon has ended. A poisoned slot leaves the icon to the process's end.
  (void)context.state.tray.with([](std::optional<TrayHandles>& slot) { slot.reset(); });
  // The observer does not wait behind the network: its pending signals and
  // clean stop are stored before anything else.
  stop_observation(context.state);
  cancel_pending_connection(context.state);
  (void)context.runtime.stop_within(exit_grace);
}

platform::Handled invoke(CommandContext& context, std::string_view name, std::string_view args_json,
                         const platform::Reply& reply) {
  // Arguments that are not JSON are treated as absent, so each command reports
  // the key it misses in its own words.
  auto args = util::parse_json(args_json);
  const util::Json empty;
  const auto dispatched =
      invoke_handler(context, name, args ? *args : empty, [reply](CommandAnswer answer) {
        answer.ok ? reply.ok(std::move(answer.json)) : reply.err(std::move(answer.json));
      });
  return dispatched == Dispatch::handled ? platform::Handled::yes : platform::Handled::no;
}

Program::Program(platform::Shell& shell, platform::Opener& opener, account::ServiceConfig service,
                 std::vector<std::string> args, std::unique_ptr<platform::RunKey> run_key)
    : args_(std::move(args)),
      run_key_(run_key ? std::move(run_key) : platform::make_user_run_key()),
      context_{
          shell,    state_, opener, std::move(service), *run_key_, platform::own_executable_path,
          runtime_, {}} {
  // Every request of the account services ends when the runtime is stopped at exit.
  context_.service.cancel = runtime_.stop_token();
  // The sign-in and the session refresh start an upload run of the
  // suggestions confirmed meanwhile, as a task on the runtime.
  auto upload = [this](platform::AppHandle& app, AppState& state) {
    const TaskSpawner spawn = [this](std::function<void()> task) {
      (void)runtime_.spawn(std::move(task));
    };
    start_upload_run(spawn, app, state, context_.service, account_inventory_load(context_));
  };
  // The opener outlives the program: main owns it.
  account_ = make_account_services(context_.service,
                                   std::shared_ptr<platform::Opener>(&opener, [](auto*) {}),
                                   std::move(upload));
  context_.account = account_.get();
}

int Program::leave(int code) {
  if (runtime_.abandoned()) {
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(code);
  }
  return code;
}

platform::ShellHooks Program::hooks() {
  platform::ShellHooks hooks;
  hooks.on_setup = [this] { setup_app(context_, args_); };
  hooks.on_invoke = [this](std::string name, std::string args_json, platform::Reply reply) {
    return invoke(context_, name, args_json, reply);
  };
  hooks.on_close_requested = [this] { return on_main_window_event(context_); };
  hooks.on_run_event = [this](platform::RunEvent event) { on_run_event(context_, event); };
  hooks.on_second_instance = [this](platform::SecondStart) { on_second_instance(context_.app); };
  return hooks;
}

}  // namespace ambertide::app
