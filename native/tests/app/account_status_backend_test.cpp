// The account status of a process that starts with a stored session, against
// the fake backend on 127.0.0.1: what the refresh answer does to the file.
#include <gtest/gtest.h>

#include <future>

#include "app/account_services.h"
#include "app/session_commands.h"
#include "app/session_file.h"
#include "app/session_slots.h"
#include "app_data_env.h"
#include "support/eventually.h"
#include "support/fake_backend.h"
#include "support/recording_app_handle.h"
#include "support/recording_opener.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace ambertide::app {
namespace {

using ambertide::test::BackendTables;
using ambertide::test::CannedAnswer;
using ambertide::test::FakeBackend;

// Each test starts a fake backend, points application data at a temporary folder and stores a
// session whose refresh token is refresh-1 before asking for the account status.
class AccountStatusAgainstBackend : public ::testing::Test {
 protected:
  // The backend must already be listening; the session is saved through the services' own secret
  // store so that stored() can read it back.
  void start(FakeBackend& backend) {
    ASSERT_TRUE(backend.listening()) << backend.error();
    test::use_app_data(env, dir);
    // The third argument counts each call of the callback handed to the services; the tests read
    // the count to see whether it ran.
    services =
        make_account_services({backend.base_url(), "test-publishable-key", "https://site.test"},
                              std::make_shared<ambertide::test::RecordingOpener>(),
                              [this](platform::AppHandle&, AppState&) { ++uploads; });
    ASSERT_TRUE(save_stored_session(*services->secrets,
                                    {"old-access", "refresh-1", "user-1", "ada@mail.example"}));
  }
  // Reads the file through the same secret store; nullopt means there is no usable session file.
  std::optional<account::StoredSession> stored() { return load_stored_session(*services->secrets); }

  ambertide::test::TempDir dir;
  ambertide::test::ScopedEnv env;
  ambertide::test::RecordingAppHandle app;
  AppState state;
  std::unique_ptr<AccountServices> services;
  std::atomic<int> uploads{0};
};

// Both 400 and 401 count as a refused refresh: the status is signed out with no email, the file is
// gone, there is no live session, and the refresh was the only request. Each pass builds a new
// backend and start() saves the file again.
TEST_F(AccountStatusAgainstBackend, RefusedRefreshRemovesTheFile) {
  for (int status : {400, 401}) {
    FakeBackend backend;
    backend.script(CannedAnswer::json(status, R"({"error":"invalid_grant"})"));
    start(backend);
    EXPECT_EQ(account_status(app, state, *services), (AccountStatus{"", false})) << status;
    EXPECT_EQ(stored(), std::nullopt) << status;
    EXPECT_FALSE(current_session(state)) << status;
    EXPECT_EQ(backend.requests().size(), 1u);
  }
}

// A 500 is reported as an error rather than as signed out, the file keeps refresh-1, and the
// callback never runs.
TEST_F(AccountStatusAgainstBackend, ServerErrorKeepsTheFile) {
  FakeBackend backend;
  backend.script(CannedAnswer::json(500, "down"));
  start(backend);
  auto status = account_status(app, state, *services);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Ambertide rejected the session (500 Internal Server Error)");
  EXPECT_EQ(stored()->refresh_token, "refresh-1");
  EXPECT_FALSE(current_session(state));
  EXPECT_EQ(uploads, 0);
}

// The stateful backend knows refresh-1. Two checks run at once, yet only one refresh request
// reaches the backend, both report signed in, and the callback runs once.
TEST_F(AccountStatusAgainstBackend, OverlappingChecksShareOneRotationOfTheToken) {
  BackendTables tables;
  tables.add_user("user-1", "ada@mail.example", "old-access", "refresh-1");
  FakeBackend backend(tables);
  start(backend);
  auto first =
      std::async(std::launch::async, [&] { return account_status(app, state, *services); });
  auto second =
      std::async(std::launch::async, [&] { return account_status(app, state, *services); });
  // Both checks must finish before their results are compared.
  ASSERT_TRUE(ambertide::test::ready(first));
  ASSERT_TRUE(ambertide::test::ready(second));
  EXPECT_EQ(first.get(), (AccountStatus{"ada@mail.example", true}));
  EXPECT_EQ(second.get(), (AccountStatus{"ada@mail.example", true}));
  ASSERT_EQ(backend.requests().size(), 1u);
  // The file holds the token the backend handed out, which it still accepts.
  const auto now_stored = stored();
  ASSERT_TRUE(now_stored);
  // The file holds a rotated token that differs from refresh-1 and that the backend still lists as
  // valid.
  EXPECT_NE(now_stored->refresh_token, "refresh-1");
  EXPECT_EQ(backend.tables().refresh_tokens.count(now_stored->refresh_token), 1u);
  EXPECT_EQ(current_session(state)->user_id, "user-1");
  EXPECT_EQ(uploads, 1);
}

}  // namespace
}  // namespace ambertide::app
