// Entry point: the window shell with the embedded UI, one instance per user.
// The application state, the command dispatcher and the tray are not wired in
// yet: every command answers "not found", closing the window asks the page,
// and the window shows at set-up unless started with --minimized.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/startup_args.h"
#include "build_settings.h"
#include "platform/stack_thread.h"
#include "platform/window_shell.h"

namespace {

using namespace ambertide;

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

platform::ShellConfig shell_config() {
  platform::ShellConfig config;
  config.app_id = build::app_id;
  config.files = platform::embedded_ui_files();
  return config;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);
  std::error_code error;
  const std::string cwd = std::filesystem::current_path(error).string();

  platform::ShellConfig config;
  const auto built = platform::run_on_thread_with_stack(context_stack_bytes, [&] {
    config = shell_config();
    return util::Status{};
  });
  if (!built) {
    std::cerr << "unable to create thread with 8MiB stack: " << built.error() << "\n";
    return 101;
  }
  if (!*built) {
    std::cerr << "building the window's configuration failed: " << built->error() << "\n";
    return 101;
  }

  auto shell = platform::make_window_shell(std::move(config));
  platform::ShellHooks hooks;
  hooks.on_setup = [&] {
    if (!app::has_minimized_flag(args)) shell->show_main_window();
  };
  hooks.on_second_instance = [&](platform::SecondStart) { shell->show_main_window(); };
  hooks.on_close_requested = [&] {
    (void)shell->emit("close-requested", "null");
    return platform::CloseDecision::keep_open;
  };
  shell->set_hooks(std::move(hooks));

  const auto started = shell->build(args, cwd);
  if (!started) {
    std::cerr << "failed to start the Ambertide companion: " << started.error() << "\n";
    return 101;
  }
  if (*started == platform::Startup::handed_over) return 0;
  return shell->run();
}
