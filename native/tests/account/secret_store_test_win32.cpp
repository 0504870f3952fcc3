// DPAPI as the user's secret store, run under Wine.
#include <gtest/gtest.h>

#include "platform/secret_store.h"

namespace ambertide::platform {
namespace {

TEST(SecretStoreWin32, SealsForTheUserAndOpensAgain) {
  auto store = make_user_secret_store(
      [] { return util::Result<std::filesystem::path>(util::fail("not used on Windows")); });
  auto sealed = store->protect("refresh-token");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(sealed->find("refresh-token"), std::string::npos);
  EXPECT_EQ(store->unprotect(*sealed), "refresh-token");

  // Losing the last byte, or never having been sealed, must make opening fail.
  std::string cut = sealed->substr(0, sealed->size() - 1);
  EXPECT_FALSE(store->unprotect(cut));
  EXPECT_FALSE(store->unprotect("not sealed at all"));
}

}  // namespace
}  // namespace ambertide::platform
