// A program on the window shell for the second-start test. It writes one line
// per thing the test waits for: "ready" after set-up, "second-start" with the
// handed-over arguments, "visible" once the window shows. End of input quits.
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/window_shell.h"
#include "util/json.h"

int main(int argc, char** argv) {
  using namespace ambertide;
  static const char page[] = "<!doctype html><title>probe</title><p>probe</p>";
  platform::ShellConfig config;
  config.app_id = "ambertide.webview-probe";
  config.files = {{"index.html", {reinterpret_cast<const std::uint8_t*>(page), sizeof page - 1}}};
  auto shell = platform::make_window_shell(std::move(config));

  std::mutex out_mutex;
  const auto say = [&](const std::string& line) {
    std::lock_guard lock(out_mutex);
    std::cout << line << std::endl;
  };
  platform::ShellHooks hooks;
  hooks.on_setup = [&] { say("ready"); };
  hooks.on_second_instance = [&](platform::SecondStart start) {
    say("second-start " + util::dump_json(util::Json(start.args)) + " " + start.cwd);
    shell->show_main_window();
    (void)shell->post_to_main([&] { say(shell->main_window_visible() ? "visible" : "hidden"); });
  };
  shell->set_hooks(std::move(hooks));

  std::error_code error;
  const auto started = shell->build(std::vector<std::string>(argv, argv + argc),
                                    std::filesystem::current_path(error).string());
  if (!started) {
    std::cerr << "failed to start the Ambertide companion: " << started.error() << "\n";
    return 101;
  }
  if (*started == platform::Startup::handed_over) return 0;
  std::thread input([&] {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    shell->request_exit(0);
  });
  const int code = shell->run();
  input.join();
  return code;
}
