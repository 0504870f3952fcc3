/*
 * Checks the command lookup against its own table: every row's name must resolve to that row's
 * command and back, the table holds 32 distinct names of which 10 run as tasks, and only exact
 * byte-for-byte names match.
 */
#include "app/command_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ambertide::app {
namespace {

TEST(CommandNames, EveryNameIsFoundWithItsKind) {
  std::set<std::string_view> names;
  std::size_t tasks = 0;
  for (const auto& entry : command_table) {
    const auto found = find_command(entry.name);
    ASSERT_TRUE(found) << entry.name;
    EXPECT_EQ(found->command, entry.command);
    EXPECT_EQ(command_name(entry.command), entry.name);
    names.insert(entry.name);
    if (entry.run == CommandRun::task) ++tasks;
  }
  // Counting through a set means a duplicated name in the table would bring this below 32.
  EXPECT_EQ(names.size(), 32u);
  EXPECT_EQ(tasks, 10u);  // the account commands
  EXPECT_EQ(find_command("account_status")->run, CommandRun::task);
  EXPECT_EQ(find_command("confirm_suggestion")->run, CommandRun::task);
  EXPECT_EQ(find_command("set_start_with_windows")->run, CommandRun::inline_body);
  EXPECT_EQ(find_command("pending_connection")->run, CommandRun::inline_body);
}

TEST(CommandNames, NearMissesAreUnknown) {
  // Built with an explicit length so the string really holds nine bytes, the last a NUL, instead
  // of stopping at it.
  const std::string with_nul("settings\0", 9);
  for (std::string_view name : {
           std::string_view("list_signals "),  // trailing blank
           std::string_view(" list_signals"),  // leading blank
           std::string_view("List_signals"),   // other letter case
           std::string_view("LIST_SIGNALS"),
           std::string_view("listSignals"),  // camelCase
           std::string_view("list-signals"),
           std::string_view("setting"),  // too short (7 bytes)
           std::string_view(""),
           std::string_view("sync_confirmed_suggestionss"),  // too long (27 bytes)
           std::string_view("sync_confirmed_suggestion"),    // a prefix
           std::string_view(with_nul),
       }) {
    EXPECT_FALSE(find_command(name)) << '"' << name << '"';
  }
}

// The shortest and longest names the table holds must still be found, so any length check must not
// cut at them.
TEST(CommandNames, LengthBoundsAreThoseOfTheTable) {
  EXPECT_TRUE(find_command("settings"));                    // 8 bytes
  EXPECT_TRUE(find_command("site_url"));                    // 8 bytes
  EXPECT_TRUE(find_command("sync_confirmed_suggestions"));  // 26 bytes
}

}  // namespace
}  // namespace ambertide::app
