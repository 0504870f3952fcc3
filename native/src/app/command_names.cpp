/*
 * Holds the command table that maps each web UI name to its enum value and run mode, and looks
 * names up in it. Two compile-time checks tie the table to the header. Each entry must sit at the
 * index of its enum value, which lets command_name index the table directly. The shortest and
 * longest names must equal the header's length bounds, which find_command uses to reject names
 * early.
 */
#include "app/command_names.h"

#include <algorithm>
#include <cstdint>

namespace ambertide::app {

namespace {

constexpr auto inline_body = CommandRun::inline_body;
constexpr auto task = CommandRun::task;

// Inline commands come first, then the account commands that run as tasks; the order must still
// follow the enum.
constexpr std::array<CommandInfo, command_count> table{{
    {Command::site_url, "site_url", inline_body},
    {Command::open_site, "open_site", inline_body},
    {Command::quit_app, "quit_app", inline_body},
    {Command::settings, "settings", inline_body},
    {Command::set_start_with_windows, "set_start_with_windows", inline_body},
    {Command::hide_to_tray, "hide_to_tray", inline_body},
    {Command::observation_status, "observation_status", inline_body},
    {Command::set_observation, "set_observation", inline_body},
    {Command::clear_observations, "clear_observations", inline_body},
    {Command::observation_summary, "observation_summary", inline_body},
    {Command::observation_devices, "observation_devices", inline_body},
    {Command::list_signals, "list_signals", inline_body},
    {Command::watcher_log, "watcher_log", inline_body},
    {Command::export_signal_report, "export_signal_report", inline_body},
    {Command::reveal_report, "reveal_report", inline_body},
    {Command::suggestions_count, "suggestions_count", inline_body},
    {Command::suggestion_detail, "suggestion_detail", inline_body},
    {Command::reject_suggestion, "reject_suggestion", inline_body},
    {Command::dismiss_suggestion, "dismiss_suggestion", inline_body},
    {Command::recheck_suggestions, "recheck_suggestions", inline_body},
    {Command::pending_connection, "pending_connection", inline_body},
    {Command::cancel_connection, "cancel_connection", inline_body},
    {Command::account_status, "account_status", task},
    {Command::disconnect_account, "disconnect_account", task},
    {Command::connect_account, "connect_account", task},
    {Command::suggest_products, "suggest_products", task},
    {Command::add_device, "add_device", task},
    {Command::set_ignored, "set_ignored", task},
    {Command::scan_devices, "scan_devices", task},
    {Command::list_suggestions, "list_suggestions", task},
    {Command::confirm_suggestion, "confirm_suggestion", task},
    {Command::sync_confirmed_suggestions, "sync_confirmed_suggestions", task},
}};

constexpr bool table_follows_the_enum() {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (static_cast<std::size_t>(table[i].command) != i) return false;
  }
  return true;
}
// Adding or reordering a command without moving its entry breaks the build here rather than
// mislabelling commands.
static_assert(table_follows_the_enum());

constexpr bool lengths_within_range() {
  std::size_t shortest = SIZE_MAX;
  std::size_t longest = 0;
  for (const auto& entry : table) {
    shortest = std::min(shortest, entry.name.size());
    longest = std::max(longest, entry.name.size());
  }
  // With the current names this holds for 8 ("settings") and 26 ("sync_confirmed_suggestions").
  return shortest == shortest_command_name && longest == longest_command_name;
}
static_assert(lengths_within_range());

}  // namespace

const std::array<CommandInfo, command_count> command_table = table;

std::optional<CommandInfo> find_command(std::string_view name) {
  // "quit" (4 bytes) is rejected here without a scan; "list_signals " passes this check but
  // matches no entry.
  if (name.size() < shortest_command_name || name.size() > longest_command_name) {
    return std::nullopt;
  }
  // A linear scan over the 32 entries; the first exact match is returned.
  for (const auto& entry : table) {
    // string_view equality compares the sizes first, then the bytes.
    if (entry.name == name) return entry;
  }
  return std::nullopt;
}

std::string_view command_name(Command command) {
  // There is no range check: the argument must be a valid enum value.
  return table[static_cast<std::size_t>(command)].name;
}

}  // namespace ambertide::app
