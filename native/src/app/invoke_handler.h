// The one dispatcher of the page's commands. The shell hands it each request
// (name, arguments object, a way to answer once); the dispatcher reads the
// arguments by their camelCase keys in the command's order, runs the body and
// answers. Local bodies run at once on the calling thread (the shell's main
// thread); the account commands are spawned on the context's task runtime and
// answer from a worker thread when they complete.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/command_context.h"
#include "util/json.h"

namespace ambertide::app {

// A resolved answer carries the result's compact JSON; a rejected one the
// error text as a JSON string, such as "\"SUGGESTION_NOT_FOUND\"".
struct CommandAnswer {
  bool ok = false;
  std::string json;

  bool operator==(const CommandAnswer&) const = default;
};

// Called exactly once per handled request, possibly from another thread.
using CommandReply = std::function<void(CommandAnswer)>;

enum class Dispatch { handled, not_handled };

// Unknown names are not handled and `reply` is never called: the shell then
// answers with command_not_found. Nothing is thrown.
Dispatch invoke_handler(CommandContext& context, std::string_view name, const util::Json& args,
                        CommandReply reply);

// The shell's rejection of an unknown command: "Command <name> not found".
std::string command_not_found(std::string_view name);

// An error text as the rejected answer carries it.
CommandAnswer error_answer(std::string_view error);

}  // namespace ambertide::app
