// The Linux stand-in of the user's secret store: its key file and what data
// under another key does.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "account/stored_session.h"
#include "platform/secret_store.h"
#include "support/temp_dir.h"

namespace ambertide::platform {
namespace {

using test::TempDir;

std::unique_ptr<SecretStore> store_in(const TempDir& dir) {
  return make_user_secret_store(
      [&dir] { return util::Result<std::filesystem::path>(dir / "session.key"); });
}

unsigned mode_of(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(SecretStoreLinux, KeyFileIsMadeOnFirstUseWithMode0600) {
  TempDir dir;
  auto store = store_in(dir);
  EXPECT_FALSE(std::filesystem::exists(dir / "session.key"));
  ASSERT_TRUE(store->protect("secret"));
  EXPECT_EQ(mode_of(dir / "session.key"), 0600u);
  EXPECT_EQ(std::filesystem::file_size(dir / "session.key"), 32u);
  // Nothing but the key is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(SecretStoreLinux, SessionFileIsReadableByItsOwnerOnly) {
  TempDir dir;
  auto store = store_in(dir);
  ASSERT_TRUE(account::save_stored_session(*store, {"a", "r", "u", "e"}, [&] {
    return util::Result<std::filesystem::path>(dir / "session.bin");
  }));
  EXPECT_EQ(mode_of(dir / "session.bin"), 0600u);
}

TEST(SecretStoreLinux, DataUnderAnotherKeyDoesNotOpen) {
  TempDir first_dir;
  TempDir second_dir;
  auto first = store_in(first_dir);
  auto second = store_in(second_dir);
  auto sealed = first->protect("refresh-token");
  ASSERT_TRUE(sealed);
  ASSERT_TRUE(second->protect("other"));
  EXPECT_FALSE(second->unprotect(*sealed));
  EXPECT_EQ(first->unprotect(*sealed), "refresh-token");
}

TEST(SecretStoreLinux, EachSealingUsesAFreshNonce) {
  TempDir dir;
  auto store = store_in(dir);
  auto a = store->protect("same");
  auto b = store->protect("same");
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

TEST(SecretStoreLinux, AKeyFileOthersCanReadIsNotUsedAndIsReplaced) {
  TempDir dir;
  auto store = store_in(dir);
  auto sealed = store->protect("secret");
  ASSERT_TRUE(sealed);
  ASSERT_EQ(::chmod((dir / "session.key").c_str(), 0644), 0);
  EXPECT_FALSE(store->unprotect(*sealed));
  auto resealed = store->protect("secret");
  ASSERT_TRUE(resealed);
  EXPECT_EQ(mode_of(dir / "session.key"), 0600u);
  EXPECT_EQ(store->unprotect(*resealed), "secret");
}

TEST(SecretStoreLinux, NoKeyFileOpensNothing) {
  TempDir dir;
  auto store = store_in(dir);
  auto sealed = store->protect("secret");
  ASSERT_TRUE(sealed);
  std::filesystem::remove(dir / "session.key");
  EXPECT_FALSE(store->unprotect(*sealed));
  EXPECT_FALSE(std::filesystem::exists(dir / "session.key"));
}

}  // namespace
}  // namespace ambertide::platform
