// The headless host: the program's start-up with a shell that speaks JSON lines
// on standard input and output (see platform/headless_shell.h), for end-to-end
// and browser tests. Standard output carries only the protocol. Unlike the
// program, it takes the backend and site addresses from the environment, and
// start with Windows writes its own Run value, "Ambertide Ruveriduz (headless
// test host)", never the program's: a test run must not switch the real entry
// of the user it runs as.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/service_overrides.h"
#include "app/startup.h"
#include "platform/headless_shell.h"
#include "platform/run_key.h"

int main(int argc, char** argv) {
  using namespace ambertide;
  std::vector<std::string> args(argv, argv + argc);
  std::error_code error;
  const std::string cwd = std::filesystem::current_path(error).string();

  // Standard input lives as long as the process; the shell must not delete it.
  platform::HeadlessShell shell(std::shared_ptr<std::istream>(&std::cin, [](std::istream*) {}),
                                std::cout);
  platform::HeadlessOpener opener(shell);
  app::Program program(
      shell, opener, app::service_config_from_environment(account::built_in_service_config()), args,
      platform::make_suffixed_run_key(platform::make_user_run_key(), " (headless test host)"));
  shell.set_hooks(program.hooks());

  const auto started = shell.build(args, cwd);
  if (!started) {
    std::cerr << "failed to start the Ambertide companion: " << started.error() << "\n";
    return 101;
  }
  if (*started == platform::Startup::handed_over) return 0;
  return program.leave(shell.run());
}
