/*
 * Checks forget_session_if_expired against a fresh app-data folder in each row. Each row writes
 * session.bin, sets a live session or leaves the slot empty, may poison the slot, and then reports
 * a failure of tok-1. Only the exact text SESSION_EXPIRED counts. The session is dropped only when
 * it still holds tok-1. The file goes when that session is dropped or when the slot is poisoned,
 * and stays when nobody is signed in or a newer session is live.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/paths.h"
#include "app/session_expiry.h"
#include "app/session_slots.h"
#include "app_data_env.h"
#include "poison.h"

namespace ambertide::app {
namespace {

LiveSession session_with(std::string token) {
  // Refresh token, user and email are fixed, so rows differ only in the access token.
  return {std::move(token), "refresh", "u-1", "ada@example.com"};
}

TEST(StaleTokenExpiry, OnlyTheSessionThatFailedIsForgotten) {
  struct Case {
    const char* name;
    std::optional<std::string> live_token;  // none: signed out
    bool poisoned;
    std::string error;
    bool session_kept;
    bool file_kept;
  };
  const Case cases[] = {
      {"the live session failed", "tok-1", false, "SESSION_EXPIRED", false, false},
      {"a newer session is live", "tok-2", false, "SESSION_EXPIRED", true, true},
      {"already signed out", std::nullopt, false, "SESSION_EXPIRED", false, true},
      {"a poisoned slot", std::nullopt, true, "SESSION_EXPIRED", false, false},
      {"another error", "tok-1", false, "could not reach Ambertide while x: y", true, true},
      {"the code with a suffix", "tok-1", false, "SESSION_EXPIRED: later", true, true},
      {"the code in lower case", "tok-1", false, "session_expired", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new temporary folder and environment per row keep each row's session file apart from the
    // others.
    ambertide::test::TempDir dir;
    ambertide::test::ScopedEnv env;
    test::use_app_data(env, dir);
    const auto file = app_data_file_path("session.bin").value();
    std::ofstream(file, std::ios::binary) << "sealed";
    AppState state;
    if (c.live_token) {
      ASSERT_TRUE(set_session(state, session_with(*c.live_token)));
    }
    // In the poisoned row no session was set, so the slot is poisoned while empty.
    if (c.poisoned) test::poison(state.session);

    forget_session_if_expired(state, c.error, "tok-1");

    const auto live = current_session(state);
    // A poisoned slot also reads as no session here, which matches session_kept being false.
    EXPECT_EQ(live.has_value(), c.session_kept);
    if (c.session_kept) {
      EXPECT_EQ(live->access_token, *c.live_token);
    }
    EXPECT_EQ(std::filesystem::exists(file), c.file_kept);
  }
}

}  // namespace
}  // namespace ambertide::app
