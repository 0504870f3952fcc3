/*
 * Tests the store-access helpers against a temporary APPDATA that SetUp installs for each test.
 * The tests cover where the database and other files are placed, how the stored settings are read,
 * and what each helper gives when the database or its folders cannot be reached. Settings are
 * written through a separately opened store and read back by the helpers under test. The failure
 * tests show the readers falling back to false and zero. In the same cases the path helpers and
 * open_observation_store return the error text.
 */
#include "app/store_access.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/paths.h"
#include "app_data_env.h"
#include "suggest/candidate_store.h"

namespace ambertide::app {
namespace {

using test::remove_user_folders;
using test::use_app_data;

// The whole expected message, compared exactly by each path helper once the user folders are
// removed.
constexpr char no_appdata[] = "APPDATA is not set; cannot locate application data";

class StoreAccess : public ::testing::Test {
 protected:
  // As the expected paths below show, application data then resolves under dir/appdata and the
  // home folder under dir/profile, so no test reaches the real user folders.
  void SetUp() override { use_app_data(env, dir); }

  // Each write opens its own store, so the value is stored before the helper under test reads it.
  // The ASSERTs here end only this helper, not the calling test.
  void write_setting(std::string_view key, std::string_view value) {
    auto store = open_observation_store();
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(store::write_meta(*store, key, value));
  }

  ambertide::test::TempDir dir;
  ambertide::test::ScopedEnv env;
};

TEST_F(StoreAccess, TheDatabaseLivesInTheApplicationFolder) {
  auto store = open_observation_store();
  ASSERT_TRUE(store) << store.error();
  EXPECT_EQ(store->path(), dir / "appdata" / "Ambertide" / "observations.sqlite");
  EXPECT_TRUE(std::filesystem::exists(store->path()));
}

TEST_F(StoreAccess, SettingsAreTrueOnlyForExactlyOne) {
  struct Case {
    const char* value;
    bool expected;
  };
  // Only the one-character text "1" is true. Padding, a leading zero, a trailing newline, a repeat
  // and words all read as false. Both keys are written in each round, so one table checks both
  // readers.
  const Case cases[] = {
      {"1", true},   {"0", false},    {"", false},   {" 1", false},  {"1 ", false},
      {"01", false}, {"true", false}, {"11", false}, {"1\n", false}, {"yes", false},
  };
  for (const auto& c : cases) {
    write_setting("enabled", c.value);
    write_setting("tray_explained", c.value);
    EXPECT_EQ(observation_enabled(), c.expected) << '"' << c.value << '"';
    EXPECT_EQ(is_tray_explained(), c.expected) << '"' << c.value << '"';
  }
}

TEST_F(StoreAccess, AbsentSettingsAreFalseAndNoSuggestionsCountZero) {
  EXPECT_FALSE(observation_enabled());
  EXPECT_FALSE(is_tray_explained());
  EXPECT_EQ(open_suggestion_count(), 0u);
}

TEST_F(StoreAccess, AMissingSuggestionIsNotFound) {
  auto store = open_observation_store();
  ASSERT_TRUE(store) << store.error();
  // Id 42 was never stored in the fresh database, so the lookup gives the code
  // SUGGESTION_NOT_FOUND rather than an empty candidate.
  EXPECT_EQ(load_candidate(*store, 42).error(), "SUGGESTION_NOT_FOUND");
}

TEST_F(StoreAccess, StartupMaintenanceKeepsTheStoreUsable) {
  // The first run meets an empty store and the second a store holding a setting; that setting must
  // still read as true afterwards.
  startup_maintenance(store::PruneGate{});
  write_setting("enabled", "1");
  startup_maintenance(store::PruneGate{});
  EXPECT_TRUE(observation_enabled());
}

// These are the same fallbacks as absent settings, so callers cannot tell a broken database from
// an empty one. Only open_observation_store reports the failure.
TEST_F(StoreAccess, AnUnopenableDatabaseGivesTheSafeDefaults) {
  // A folder where the database file should be: SQLite cannot open it.
  std::filesystem::create_directories(dir / "appdata" / "Ambertide" / "observations.sqlite");
  EXPECT_FALSE(open_observation_store());
  EXPECT_FALSE(observation_enabled());
  EXPECT_FALSE(is_tray_explained());
  EXPECT_EQ(open_suggestion_count(), 0u);
  startup_maintenance(store::PruneGate{});  // silently ends
}

TEST_F(StoreAccess, WithoutAppDataEveryFileOperationFails) {
  // With the folders removed, every path helper fails with its own message. The reader helpers
  // still give false and zero, and startup_maintenance returns normally.
  remove_user_folders(env);
  EXPECT_EQ(app_data_file_path("observations.sqlite").error(), no_appdata);
  EXPECT_EQ(app_data_file_path("session.bin").error(), no_appdata);
  EXPECT_EQ(app_data_file_path("ignored-devices.json").error(), no_appdata);
  EXPECT_EQ(open_observation_store().error(), no_appdata);
  EXPECT_FALSE(observation_enabled());
  EXPECT_FALSE(is_tray_explained());
  EXPECT_EQ(open_suggestion_count(), 0u);
  startup_maintenance(store::PruneGate{});
  EXPECT_EQ(report_folder().error(), "the home directory is not set; cannot locate Documents");
}

TEST_F(StoreAccess, PathsAreJoinedAsTheFilesExpect) {
  auto session = app_data_file_path("session.bin");
  ASSERT_TRUE(session) << session.error();
  EXPECT_EQ(*session, dir / "appdata" / "Ambertide" / "session.bin");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "appdata" / "Ambertide"));

  auto reports = report_folder();
  ASSERT_TRUE(reports) << reports.error();
  EXPECT_EQ(*reports, dir / "profile" / "Documents" / "Ambertide");
  // Unlike the application data folder, which app_data_file_path creates on the way, report_folder
  // only computes the path.
  EXPECT_FALSE(std::filesystem::exists(*reports));  // the report writer creates it
}

TEST_F(StoreAccess, AFolderThatCannotBeCreatedIsReported) {
  // A file stands where the APPDATA folder should be.
  { std::ofstream(dir / "blocker") << "x"; }
  env.set("APPDATA", util::path_text(dir / "blocker"));
  auto path = app_data_file_path("observations.sqlite");
  ASSERT_FALSE(path);
  const std::string prefix =
      "could not create " + util::path_text(dir / "blocker" / "Ambertide") + ": ";
  // Only the prefix is compared because the rest is the system's reason, which varies. The size
  // check makes sure some reason follows the colon.
  EXPECT_EQ(path.error().substr(0, prefix.size()), prefix);
  EXPECT_GT(path.error().size(), prefix.size());
}

#ifndef _WIN32
TEST_F(StoreAccess, TheDataFolderIsCreatedForItsOwnerOnly) {
  ASSERT_TRUE(app_data_file_path("observations.sqlite"));
  const auto perms = std::filesystem::status(dir / "appdata" / "Ambertide").permissions();
  // Masking with perms::all drops the special bits, leaving the expectation of owner read, write
  // and execute with nothing for group or others.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}
#endif

}  // namespace
}  // namespace ambertide::app
