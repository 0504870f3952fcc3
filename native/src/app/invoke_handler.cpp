/*
 * Dispatches the page's commands. It looks the name up in the command table, then either runs a
 * local body at once on the calling thread or spawns an account body on the context's runtime.
 * Local bodies read their arguments through CommandArgs with AMBERTIDE_ARG, which answers with the
 * first read failure. Their results become compact JSON: a record, "null" for a bare status, or a
 * JSON string. Every body runs inside run_guarded, so a thrown exception becomes an error answer.
 * send swallows any failure of the reply channel, so nothing escapes to the shell. An unknown name
 * returns not_handled without replying.
 */
#include "app/invoke_handler.h"

#include <optional>
#include <utility>

#include "app/account_commands.h"
#include "app/command_args.h"
#include "app/command_names.h"
#include "app/history_commands.h"
#include "app/observation_commands.h"
#include "app/records_json.h"
#include "app/report_commands.h"
#include "app/settings_commands.h"
#include "app/sign_in_commands.h"
#include "app/suggestion_commands.h"
#include "app/window_commands.h"

// Reads one argument into `var`; the first failure is the answer and the body does not run.
#define AMBERTIDE_ARG(var, read_call)                     \
  auto var##_read = (read_call);                          \
  if (!var##_read) return util::fail(var##_read.error()); \
  auto var = std::move(*var##_read)

namespace ambertide::app {

namespace {

using Answer = util::Result<std::string>;

// The resolved answer for commands that finish with no value.
constexpr char null_json[] = "null";

template <typename T>
Answer record_answer(const util::Result<T>& result) {
  // A failure keeps its error text unchanged; a success is serialized with json_text.
  if (!result) return util::fail(result.error());
  return json_text(*result);
}

Answer empty_answer(const util::Status& status) {
  if (!status) return util::fail(status.error());
  return std::string(null_json);
}

Answer text_answer(const std::string& text) {
  // Quotes and escapes the text, so a site address becomes a JSON string rather than a bare word.
  return util::dump_json(util::Json(text));
}

// The local bodies, each after its arguments in the table's order.
Answer run_inline(CommandContext& context, Command command, const CommandArgs& read) {
  // A command absent from this switch falls to the default and is rejected with a "does not run
  // inline" text.
  switch (command) {
    case Command::site_url:
      return text_answer(site_url(context));
    case Command::open_site: {
      AMBERTIDE_ARG(path, read.required_text("path"));
      return empty_answer(open_site(context, path));
    }
    case Command::quit_app:
      quit_app(context);
      return std::string(null_json);
    case Command::settings:
      return json_text(settings(context));
    case Command::set_start_with_windows: {
      AMBERTIDE_ARG(enabled, read.required_bool("enabled"));
      return record_answer(set_start_with_windows(context, enabled));
    }
    case Command::hide_to_tray:
      return empty_answer(hide_to_tray(context));
    case Command::observation_status:
      return record_answer(observation_status(context.state));
    case Command::set_observation: {
      AMBERTIDE_ARG(enabled, read.required_bool("enabled"));
      return record_answer(set_observation(context, enabled));
    }
    case Command::clear_observations:
      return record_answer(clear_observations(context));
    case Command::observation_summary: {
      AMBERTIDE_ARG(since_hours, read.optional_u32("sinceHours"));
      AMBERTIDE_ARG(since_ms, read.optional_i64("sinceMs"));
      return record_answer(observation_summary(since_hours, since_ms));
    }
    case Command::observation_devices:
      return record_answer(observation_devices());
    case Command::list_signals: {
      AMBERTIDE_ARG(device_key, read.optional_text("deviceKey"));
      AMBERTIDE_ARG(kind, read.optional_text("kind"));
      AMBERTIDE_ARG(since_hours, read.optional_u32("sinceHours"));
      AMBERTIDE_ARG(since_ms, read.optional_i64("sinceMs"));
      AMBERTIDE_ARG(limit, read.optional_u64("limit"));
      return record_answer(
          list_signals(std::move(device_key), std::move(kind), since_hours, since_ms, limit));
    }
    case Command::watcher_log: {
      AMBERTIDE_ARG(limit, read.optional_u64("limit"));
      return record_answer(watcher_log(limit));
    }
    case Command::export_signal_report: {
      AMBERTIDE_ARG(format, read.required_text("format"));
      AMBERTIDE_ARG(since_hours, read.optional_u32("sinceHours"));
      return record_answer(export_signal_report(format, since_hours));
    }
    case Command::reveal_report: {
      AMBERTIDE_ARG(path, read.required_text("path"));
      return empty_answer(reveal_report(context.opener, path));
    }
    case Command::suggestions_count: {
      auto count = suggestions_count();
      if (!count) return util::fail(count.error());
      // The count is sent as a bare number, e.g. 3 becomes "3", which is valid JSON.
      return std::to_string(*count);
    }
    case Command::suggestion_detail: {
      AMBERTIDE_ARG(id, read.required_i64("id"));
      return record_answer(suggestion_detail(id));
    }
    case Command::reject_suggestion: {
      AMBERTIDE_ARG(id, read.required_i64("id"));
      return record_answer(reject_suggestion(context, id));
    }
    case Command::dismiss_suggestion: {
      AMBERTIDE_ARG(id, read.required_i64("id"));
      return record_answer(dismiss_suggestion(context, id));
    }
    case Command::recheck_suggestions:
      return record_answer(recheck_suggestions(context));
    case Command::pending_connection: {
      // The result wraps an optional: a failure rejects, an empty optional answers null, and a
      // present one is serialized.
      auto pending = pending_connection(context.state);
      if (!pending) return util::fail(pending.error());
      if (!*pending) return std::string(null_json);
      return json_text(**pending);
    }
    case Command::cancel_connection:
      cancel_connection(context.state);
      return std::string(null_json);
    default:
      break;
  }
  return util::fail("command `" + std::string(command_name(command)) + "` does not run inline");
}

// Maps each account command to its function; any other command gets nullptr.
AccountCommandFn account_body(Command command) {
  switch (command) {
    case Command::account_status:
      return &account_status;
    case Command::disconnect_account:
      return &disconnect_account;
    case Command::connect_account:
      return &connect_account;
    case Command::suggest_products:
      return &suggest_products;
    case Command::add_device:
      return &add_device;
    case Command::set_ignored:
      return &set_ignored;
    case Command::scan_devices:
      return &scan_devices;
    case Command::list_suggestions:
      return &list_suggestions;
    case Command::confirm_suggestion:
      return &confirm_suggestion;
    case Command::sync_confirmed_suggestions:
      return &sync_confirmed_suggestions;
    default:
      return nullptr;
  }
}

// A failure becomes a rejected answer with the error as a JSON string.
CommandAnswer to_answer(const Answer& answer) {
  if (!answer) return error_answer(answer.error());
  return CommandAnswer{.ok = true, .json = *answer};
}

void send(const CommandReply& reply, CommandAnswer answer) noexcept {
  try {
    // An empty reply function is skipped, so no call happens.
    if (reply) reply(std::move(answer));
  } catch (...) {
    // The shell's answer channel failed; the page's call stays unanswered.
  }
}

// Worked example: a std::bad_alloc thrown by a body becomes "unexpected failure: " followed by its
// what() text; anything not derived from std::exception gets the bare text.
Answer run_guarded(const std::function<Answer()>& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    return util::fail(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    return util::fail("unexpected failure");
  }
}

}  // namespace

Dispatch invoke_handler(CommandContext& context, std::string_view name, const util::Json& args,
                        CommandReply reply) {
  const auto info = find_command(name);
  // Unknown names return before the reply is touched, leaving the answer to the shell.
  if (!info) return Dispatch::not_handled;

  if (info->run == CommandRun::inline_body) {
    const CommandArgs read(info->name, args);
    // The answer is sent before this call returns handled.
    send(reply, to_answer(run_guarded([&] { return run_inline(context, info->command, read); })));
    return Dispatch::handled;
  }

  const AccountCommandFn body = account_body(info->command);
  try {
    // args and reply are copied into the task because it outlives this call; context is captured
    // by reference and must outlive every spawned task.
    auto spawned = context.runtime.spawn([&context, body, args = args, reply]() {
      // The task reads its own arguments at its first step.
      send(reply, to_answer(run_guarded([&] { return body(context, args); })));
    });
    // A refused spawn still counts as handled, so the shell does not also answer "not found".
    if (!spawned) send(reply, error_answer(spawned.error()));
  } catch (const std::exception& e) {
    // An exception thrown while starting the task is turned into a rejected answer instead of
    // escaping.
    send(reply, error_answer(std::string("could not start a task: ") + e.what()));
  }
  return Dispatch::handled;
}

std::string command_not_found(std::string_view name) {
  std::string text = "Command ";
  // Worked example: the name "foo" gives "Command foo not found".
  text.append(name).append(" not found");
  return text;
}

CommandAnswer error_answer(std::string_view error) {
  // The error text is stored as a JSON string, so "X" is sent as "\"X\"".
  return CommandAnswer{.ok = false, .json = util::dump_json(util::Json(std::string(error)))};
}

}  // namespace ambertide::app
