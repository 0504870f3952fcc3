// Entry point: the window shell with the embedded UI, one instance per user,
// the tray and the observer. Closing the window never ends the program; the
// tray's quit item and the page's quit_app do.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "account/service_config.h"
#include "app/startup.h"
#include "build_settings.h"
#include "platform/error_output.h"
#include "platform/stack_thread.h"
#include "platform/system_opener.h"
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
  // Every later line on standard error (tray or observer failures) goes there too.
  const bool error_output_read = platform::connect_error_output();
  std::vector<std::string> args(argv, argv + argc);
  std::error_code error;
  const std::string cwd = std::filesystem::current_path(error).string();

  // The window's configuration and the embedded files are gathered on a thread
  // with a large stack, as the web-view runtime's context building expects.
  platform::ShellConfig config;
  const auto built = platform::run_on_thread_with_stack(context_stack_bytes, [&] {
    config = shell_config();
    return util::Status{};
  });
  if (!built) {
    platform::report_startup_failure("unable to create thread with 8MiB stack: " + built.error(),
                                     error_output_read);
    return 101;
  }
  if (!*built) {
    platform::report_startup_failure(
        "building the window's configuration failed: " + built->error(), error_output_read);
    return 101;
  }

  auto shell = platform::make_window_shell(std::move(config));
  auto opener = platform::make_system_opener();
  app::Program program(*shell, *opener, account::built_in_service_config(), args);
  shell->set_hooks(program.hooks());

  const auto started = shell->build(args, cwd);
  if (!started) {
    platform::report_startup_failure("failed to start the Ambertide companion: " + started.error(),
                                     error_output_read);
    return 101;
  }
  if (*started == platform::Startup::handed_over) return 0;
  return program.leave(shell->run());
}
