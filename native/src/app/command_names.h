// The names of the commands the web UI calls, and how each one runs: at once
// on the thread that delivered the request (inline) or as a task on the
// asynchronous runtime (the account commands, which wait on the network).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace ambertide::app {

enum class Command {
  site_url,
  open_site,
  quit_app,
  settings,
  set_start_with_windows,
  hide_to_tray,
  observation_status,
  set_observation,
  clear_observations,
  observation_summary,
  observation_devices,
  list_signals,
  watcher_log,
  export_signal_report,
  reveal_report,
  suggestions_count,
  suggestion_detail,
  reject_suggestion,
  dismiss_suggestion,
  recheck_suggestions,
  pending_connection,
  cancel_connection,
  account_status,
  disconnect_account,
  connect_account,
  suggest_products,
  add_device,
  set_ignored,
  scan_devices,
  list_suggestions,
  confirm_suggestion,
  sync_confirmed_suggestions,
};

enum class CommandRun { inline_body, task };

struct CommandInfo {
  Command command;
  std::string_view name;
  CommandRun run;
};

inline constexpr std::size_t command_count = 32;

// Every command, in the order of the enum.
extern const std::array<CommandInfo, command_count> command_table;

// The names are exact lower-case snake_case: no trimming and no case folding,
// so "list_signals " and "List_signals" are unknown. Names outside the table's
// length range are unknown at once.
inline constexpr std::size_t shortest_command_name = 8;
inline constexpr std::size_t longest_command_name = 26;
std::optional<CommandInfo> find_command(std::string_view name);

std::string_view command_name(Command command);

}  // namespace ambertide::app
