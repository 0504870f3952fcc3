// The Linux stand-in for the Run key: a file in the data folder.
#include "support/linux_only.h"

#ifdef _WIN32
// On Windows these tests collapse into one skipped entry under the same suite name.
AMBERTIDE_SKIPPED_ON_WINDOWS(RunKeyStandIn)
#else

#include <fstream>

#include "app/autostart.h"
#include "app_data_env.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace ambertide::app {
namespace {

// Each test points APPDATA at its own temporary folder, so the file under test is never the user's
// real one.
class RunKeyStandIn : public ::testing::Test {
 protected:
  void SetUp() override { test::use_app_data(env_, data_); }

  // Where the tests expect the Run values to be kept: under the APPDATA folder set in SetUp.
  std::filesystem::path file() const { return data_ / "appdata" / "Ambertide" / "run-key.json"; }

  ambertide::test::ScopedEnv env_;
  ambertide::test::TempDir data_;
  std::unique_ptr<platform::RunKey> key_ = platform::make_user_run_key();
};

TEST_F(RunKeyStandIn, AMissingFileIsAMissingKey) {
  auto on = autostart_query(*key_);
  ASSERT_TRUE(on) << on.error();
  EXPECT_FALSE(*on);
  EXPECT_TRUE(autostart_set(*key_, false, "/opt/app"));  // nothing to delete
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(RunKeyStandIn, WritesTheValueIntoTheDataFolder) {
  ASSERT_TRUE(autostart_set(*key_, true, "/opt/my app/run"));
  ASSERT_TRUE(std::filesystem::exists(file()));
  const auto mode = std::filesystem::status(file().parent_path()).permissions();
  // The folder holding the file must carry full owner rights and none for group or others.
  EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  auto text = read_run_value_text(*key_, run_value_name);
  ASSERT_TRUE(text && *text);
  EXPECT_EQ(**text, "\"/opt/my app/run\" --minimized");
}

TEST_F(RunKeyStandIn, ADamagedFileIsAnErrorWithTheSharedText) {
  std::filesystem::create_directories(file().parent_path());
  // Text that is not JSON, to make both reading and writing fail.
  std::ofstream(file()) << "not json";
  auto on = autostart_query(*key_);
  ASSERT_FALSE(on);
  // A damaged file reports with the same prefix as the registry calls, naming RegOpenKeyExW for
  // reads and RegCreateKeyExW for writes.
  EXPECT_TRUE(on.error().starts_with("RegOpenKeyExW on HKCU\\...\\Run failed: ")) << on.error();
  auto set = autostart_set(*key_, true, "/opt/app");
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().starts_with("RegCreateKeyExW on HKCU\\...\\Run failed: ")) << set.error();
}

TEST_F(RunKeyStandIn, NoDataFolderIsAnError) {
  // With every folder variable removed, the error still names APPDATA even though this runs off
  // Windows.
  test::remove_user_folders(env_);
  auto on = autostart_query(*key_);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error(),
            "RegOpenKeyExW on HKCU\\...\\Run failed: APPDATA is not set; cannot locate "
            "application data");
}

}  // namespace
}  // namespace ambertide::app

#endif
