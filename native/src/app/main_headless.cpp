// The headless host: the program's start-up with a shell that speaks JSON lines
// on standard input and output (see platform/headless_shell.h), for end-to-end
// and browser tests. Standard output carries only the protocol.
//
// The commands wired here are the few that need nothing but the shell; the
// full dispatcher and application state replace `provisional_invoke` and the
// close handling.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/service_overrides.h"
#include "platform/headless_shell.h"
#include "util/json.h"

namespace {

using namespace ambertide;

std::string json_text(const std::string& text) {
  return util::dump_json(util::OrderedJson(text));
}

platform::Handled provisional_invoke(platform::Shell& shell, platform::Opener& opener,
                                     const account::ServiceConfig& service, std::string_view name,
                                     const std::string& args_json, const platform::Reply& reply) {
  if (name == "site_url") {
    reply.ok(json_text(service.site_url));
  } else if (name == "open_site") {
    const auto args = util::OrderedJson::parse(args_json, nullptr, false);
    const auto path = args.is_object() ? args.find("path") : args.end();
    if (!args.is_object() || path == args.end() || !path->is_string()) {
      reply.err(json_text("invalid args `path` for command `open_site`: a text is required"));
    } else if (auto opened = opener.open_url(service.site_url + path->get<std::string>());
               !opened) {
      reply.err(json_text(opened.error()));
    } else {
      reply.ok("null");
    }
  } else if (name == "hide_to_tray") {
    shell.hide_main_window();
    reply.ok("null");
  } else if (name == "quit_app") {
    shell.request_exit(0);
    reply.ok("null");
  } else {
    return platform::Handled::no;
  }
  return platform::Handled::yes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::error_code error;
  const std::string cwd = std::filesystem::current_path(error).string();

  const account::ServiceConfig service =
      app::service_config_from_environment(account::built_in_service_config());
  // Standard input lives as long as the process; the shell must not delete it.
  platform::HeadlessShell shell(std::shared_ptr<std::istream>(&std::cin, [](std::istream*) {}),
                                std::cout);
  platform::HeadlessOpener opener(shell);

  platform::ShellHooks hooks;
  hooks.on_invoke = [&](std::string name, std::string args_json, platform::Reply reply) {
    return provisional_invoke(shell, opener, service, name, args_json, reply);
  };
  hooks.on_close_requested = [&] {
    (void)shell.emit("close-requested", "null");
    return platform::CloseDecision::keep_open;
  };
  hooks.on_second_instance = [&](platform::SecondStart) { shell.show_main_window(); };
  shell.set_hooks(std::move(hooks));

  const auto started = shell.build(args, cwd);
  if (!started) {
    std::cerr << "failed to start the Ambertide companion: " << started.error() << "\n";
    return 101;
  }
  if (*started == platform::Startup::handed_over) return 0;
  return shell.run();
}
