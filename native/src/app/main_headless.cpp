// The headless host: the program's start-up with a shell that speaks JSON lines
// on standard input and output (see platform/headless_shell.h), for end-to-end
// and browser tests. Standard output carries only the protocol. Unlike the
// program, it takes the backend and site addresses from the environment.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/service_overrides.h"
#include "app/startup.h"
#include "platform/headless_shell.h"

int main(int argc, char** argv) {
  using namespace ambertide;
  std::vector<std::string> args(argv, argv + argc);
  std::error_code error;
  const std::string cwd = std::filesystem::current_path(error).string();

  // Standard input lives as long as the process; the shell must not delete it.
  platform::HeadlessShell shell(std::shared_ptr<std::istream>(&std::cin, [](std::istream*) {}),
                                std::cout);
  platform::HeadlessOpener opener(shell);
  app::Program program(shell, opener,
                       app::service_config_from_environment(account::built_in_service_config()),
                       args);
  shell.set_hooks(program.hooks());

  const auto started = shell.build(args, cwd);
  if (!started) {
    std::cerr << "failed to start the Ambertide companion: " << started.error() << "\n";
    return 101;
  }
  if (*started == platform::Startup::handed_over) return 0;
  return program.leave(shell.run());
}
