// A program on the window shell for the second-start tests. It writes one line
// per thing the test waits for: "ready" after set-up, "second-start" with the
// handed-over arguments, "visible" once the window shows, "ending" when its
// exit work begins. Input lines: "hold" keeps the main thread busy ("holding")
// until "release"; "quit" asks the loop to end ("quitting"). End of input quits
// too and ends the exit work, which until then holds the process (and its claim).
#include <condition_variable>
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
  std::mutex input_mutex;
  std::condition_variable input_changed;
  bool released = false;
  bool input_closed = false;
  const auto wait_for_input = [&](const bool& flag) {
    std::unique_lock lock(input_mutex);
    input_changed.wait(lock, [&] { return flag || input_closed; });
  };

  platform::ShellHooks hooks;
  hooks.on_setup = [&] { say("ready"); };
  hooks.on_second_instance = [&](platform::SecondStart start) {
    say("second-start " + util::dump_json(util::Json(start.args)) + " " + start.cwd);
    shell->show_main_window();
    (void)shell->post_to_main([&] { say(shell->main_window_visible() ? "visible" : "hidden"); });
  };
  hooks.on_run_event = [&](platform::RunEvent event) {
    if (event != platform::RunEvent::exit) return;
    say("ending");
    wait_for_input(input_closed);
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
      if (line == "hold") {
        (void)shell->post_to_main([&] {
          say("holding");
          wait_for_input(released);
        });
      } else if (line == "release") {
        std::lock_guard lock(input_mutex);
        released = true;
        input_changed.notify_all();
      } else if (line == "quit") {
        shell->request_exit(0);
        say("quitting");
      }
    }
    {
      std::lock_guard lock(input_mutex);
      input_closed = true;
      input_changed.notify_all();
    }
    shell->request_exit(0);
  });
  const int code = shell->run();
  input.join();
  return code;
}
