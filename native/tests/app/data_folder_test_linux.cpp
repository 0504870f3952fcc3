// The data folder and its files as they meet a folder someone else prepared:
// loose permissions, another owner, links planted where files belong.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/ignored_devices.h"
#include "app/paths.h"
#include "app/session_file.h"
#include "app_data_env.h"

namespace ambertide::app {
namespace {

using test::use_app_data;

// Any uid but ours, for a folder that belongs to someone else.
constexpr uid_t other_user = 65534;

// Uses lstat so a planted link reports its own mode rather than its target's, and masks to
// permission and set-id bits so results compare directly with octal literals.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Reads the whole file as raw bytes, to check that a link target's contents were not overwritten.
std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override { use_app_data(env, dir); }

  // The tests expect the app's data folder here once SetUp has redirected app data into dir.
  std::filesystem::path folder() const { return dir / "appdata" / "Ambertide"; }
  // Builds the exact error text expected when the folder is refused, e.g. "could not create
  // <folder>: the folder is a symbolic link".
  std::string refused(std::string_view cause) const {
    return "could not create " + folder().string() + ": " + std::string(cause);
  }

  ambertide::test::TempDir dir;
  ambertide::test::ScopedEnv env;
};

TEST_F(DataFolder, ALooseFolderOfOursIsMadePrivateAndKeepsItsFiles) {
  std::filesystem::create_directories(folder());
  // 0777 gives the folder loose permissions; asking for a file path must tighten them to 0700
  // without deleting the file written inside.
  ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
  std::ofstream(folder() / ignored_devices_file_name) << R"(["046D:C52B"])";
  ASSERT_TRUE(app_data_file_path("observations.sqlite"));
  EXPECT_EQ(mode_of(folder()), 0700u);
  EXPECT_EQ(load_ignored_devices(), std::set<std::string>{"046D:C52B"});
}

TEST_F(DataFolder, AnotherUsersFolderIsRefusedAndLeftAsItIs) {
  // Handing the folder to another uid with chown needs root, so unprivileged runs skip.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  std::filesystem::create_directories(folder());
  ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
  ASSERT_EQ(::chown(folder().c_str(), other_user, other_user), 0);
  const auto path = app_data_file_path("session.bin");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), refused("the folder belongs to another user"));
  EXPECT_EQ(mode_of(folder()), 0755u);
  // Writing the ignored devices hits the same refusal, and no file is created in the foreign
  // folder.
  EXPECT_EQ(set_ignored("a", true).error(), path.error());
  EXPECT_FALSE(std::filesystem::exists(folder() / ignored_devices_file_name));
}

TEST_F(DataFolder, ALinkWhereTheFolderBelongsIsRefusedAndItsTargetLeftAsItIs) {
  const auto elsewhere = dir / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  ASSERT_EQ(::chmod(elsewhere.c_str(), 0755), 0);
  std::filesystem::create_directories(folder().parent_path());
  // The folder's own name is a directory link to elsewhere; the path request must refuse it and
  // not chmod the target to 0700.
  std::filesystem::create_directory_symlink(elsewhere, folder());
  const auto path = app_data_file_path("session.bin");
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error(), refused("the folder is a symbolic link"));
  EXPECT_EQ(mode_of(elsewhere), 0755u);
}

// Links planted at the names the files were once written under must not make
// the session, the ignored devices and a third file one and the same.
TEST_F(DataFolder, LinksAtTheOldTemporaryNamesJoinNoFiles) {
  std::filesystem::create_directories(folder());
  const auto victim = dir / "victim";
  std::ofstream(victim) << "the victim's own";
  ASSERT_EQ(::chmod(victim.c_str(), 0644), 0);
  // Both old temporary names point at one victim file; saving must neither write through them into
  // the victim nor leave the final files as links.
  std::filesystem::create_symlink(victim, folder() / "ignored-devices.json.tmp");
  std::filesystem::create_symlink(victim, folder() / "session.bin.tmp");

  auto secrets = make_session_secret_store();
  ASSERT_TRUE(set_ignored("046D:C52B", true));
  ASSERT_TRUE(save_stored_session(*secrets, {"access", "refresh-1", "user-1", "ada@example.com"}));

  EXPECT_EQ(read(victim), "the victim's own");
  EXPECT_EQ(mode_of(victim), 0644u);
  EXPECT_EQ(load_ignored_devices(), std::set<std::string>{"046D:C52B"});
  const auto session = load_stored_session(*secrets);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->refresh_token, "refresh-1");
  for (const char* name : {"ignored-devices.json", "session.bin"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(folder() / name)))
        << name;
  }
  // The session file must be created owner-only.
  EXPECT_EQ(mode_of(folder() / "session.bin"), 0600u);
}

}  // namespace
}  // namespace ambertide::app
