// The session commands against the real session file in a temporary data
// folder, the real loopback listener and a scripted token refresh.
#include "app/session_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "app/connect_progress.h"
#include "app/events.h"
#include "app/session_expiry.h"
#include "app/session_file.h"
#include "app/session_slots.h"
#include "app_data_env.h"
#include "poison.h"
#include "support/eventually.h"
#include "support/loopback_client.h"
#include "support/recording_app_handle.h"
#include "support/recording_opener.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/token_builder.h"

namespace ambertide::app {
namespace {

using namespace std::chrono_literals;
using ambertide::test::EmittedEvent;

// A fixed clock in milliseconds. Its whole seconds, 1700000000, appear as t= in the sign-in link.
constexpr std::int64_t start_ms = 1'700'000'000'123;

// Fills the buffer from a per-thread generator and never fails. Sign-in runs on other threads, so
// each thread gets its own generator.
util::Status pseudo_random(std::span<std::uint8_t> out) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  for (auto& byte : out) byte = static_cast<std::uint8_t>(generator());
  return {};
}

account::SessionTokens tokens(std::string user, std::string refresh) {
  return {account::test::token_for(user), std::move(refresh), user, user + "@mail.example"};
}

// A secret store whose protect and unprotect both fail with "no key". Saving a session through it
// fails.
class FailingSecretStore final : public platform::SecretStore {
 public:
  util::Result<std::string> protect(std::string_view) override { return util::fail("no key"); }
  util::Result<std::string> unprotect(std::string_view) override { return util::fail("no key"); }
};

class SessionCommandsTest : public ::testing::Test {
 protected:
  SessionCommandsTest() {
    // Application data points at the temporary folder, so the session file is read and written
    // there.
    test::use_app_data(env, dir);
    services.service = {"http://127.0.0.1:9", "key", "https://site.test"};
    services.opener = opener;
    services.secrets = make_session_secret_store();
    services.random = pseudo_random;
    services.now_ms = [] { return start_ms; };
    // The 30 s limit is long enough that only the test that shortens it to 150 ms reaches the
    // timeout.
    services.listener_timings = {.time_limit = 30s, .wake_interval = 5ms, .read_timeout = 2s};
    // A scripted refresh. It counts calls and records the stored session it got, then can sleep or
    // wait on the gate before returning refresh_answer.
    services.refresh = [this](const account::StoredSession& stored) {
      ++refresh_calls;
      refreshed_with = stored;
      if (refresh_delay > 0ms) std::this_thread::sleep_for(refresh_delay);
      if (refresh_gate.valid()) refresh_gate.wait();
      return refresh_answer;
    };
    // Uploads are counted instead of run.
    services.spawn_confirmed_upload = [this](platform::AppHandle&, AppState&) { ++uploads; };
  }

  void store(const account::SessionTokens& session) {
    ASSERT_TRUE(save_stored_session(*services.secrets, session));
  }
  // Reads the saved session back through the same secret store; empty means no readable file.
  std::optional<account::StoredSession> stored() { return load_stored_session(*services.secrets); }
  std::optional<LiveSession> live() {
    auto session = current_session(state);
    return session ? std::optional(*session) : std::nullopt;
  }
  // Payloads of connect_progress events, in the order they were emitted.
  std::vector<std::string> progress_payloads() {
    std::vector<std::string> out;
    for (const EmittedEvent& e : app.emitted()) {
      if (e.name == event::connect_progress) out.push_back(e.payload);
    }
    return out;
  }

  ambertide::test::TempDir dir;
  ambertide::test::ScopedEnv env;
  ambertide::test::RecordingAppHandle app;
  std::shared_ptr<ambertide::test::RecordingOpener> opener =
      std::make_shared<ambertide::test::RecordingOpener>();
  AppState state;
  AccountServices services;

  // An unscripted refresh fails, so an unexpected refresh shows up as an error.
  util::Result<account::SessionTokens> refresh_answer = util::fail("not scripted");
  std::chrono::milliseconds refresh_delay{0};
  std::shared_future<void> refresh_gate;  // when set, the refresh answers once it is ready
  // Atomic because the refresh and the upload callbacks run on the command's threads.
  std::atomic<int> refresh_calls{0};
  std::optional<account::StoredSession> refreshed_with;
  std::atomic<int> uploads{0};
};

TEST_F(SessionCommandsTest, LiveSessionAnswersAtOnceWithoutRefresh) {
  ASSERT_TRUE(set_session(state, LiveSession{"a", "r", "u", "u@mail.example"}));
  EXPECT_EQ(account_status(app, state, services), (AccountStatus{"u@mail.example", true}));
  EXPECT_EQ(refresh_calls, 0);
}

// A missing file and a file holding only "truncated" both read as signed out, and neither triggers
// a refresh.
TEST_F(SessionCommandsTest, NoFileOrAnUnreadableOneIsSignedOutWithoutRefresh) {
  EXPECT_EQ(account_status(app, state, services), (AccountStatus{"", false}));
  std::filesystem::create_directories(dir / "appdata" / "Ambertide");
  {
    std::ofstream out(dir / "appdata" / "Ambertide" / "session.bin", std::ios::binary);
    out << "truncated";
  }
  EXPECT_EQ(account_status(app, state, services), (AccountStatus{"", false}));
  EXPECT_EQ(refresh_calls, 0);
}

// The refresh receives the old refresh token, and the new one replaces it on disk. Exactly one
// upload is started.
TEST_F(SessionCommandsTest, SuccessfulRefreshSignsInStoresTheNewTokenAndStartsAnUpload) {
  store(tokens("user-1", "refresh-old"));
  refresh_answer = tokens("user-1", "refresh-new");
  EXPECT_EQ(account_status(app, state, services), (AccountStatus{"user-1@mail.example", true}));
  EXPECT_EQ(refreshed_with->refresh_token, "refresh-old");
  EXPECT_EQ(stored()->refresh_token, "refresh-new");
  EXPECT_EQ(live()->access_token, account::test::token_for("user-1"));
  EXPECT_EQ(uploads, 1);
  // Signed in now: no second refresh.
  EXPECT_EQ(account_status(app, state, services), (AccountStatus{"user-1@mail.example", true}));
  EXPECT_EQ(refresh_calls, 1);
}

// SESSION_EXPIRED deletes the session file and is answered as signed out, not as an error.
TEST_F(SessionCommandsTest, ExpiredRefreshRemovesTheFileAndIsNotAnError) {
  store(tokens("user-1", "refresh-old"));
  refresh_answer = util::fail("SESSION_EXPIRED");
  EXPECT_EQ(account_status(app, state, services), (AccountStatus{"", false}));
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir / "appdata" / "Ambertide" / "session.bin"));
  EXPECT_EQ(uploads, 0);
}

// Any other failure passes through unchanged and keeps the file. A later status call refreshes
// again, which makes two calls.
TEST_F(SessionCommandsTest, OtherRefreshFailuresKeepTheFileAndTryAgainNextTime) {
  store(tokens("user-1", "refresh-old"));
  refresh_answer = util::fail("Ambertide rejected the session (500 Internal Server Error)");
  auto status = account_status(app, state, services);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Ambertide rejected the session (500 Internal Server Error)");
  EXPECT_EQ(stored()->refresh_token, "refresh-old");
  EXPECT_EQ(live(), std::nullopt);
  ASSERT_FALSE(account_status(app, state, services));
  EXPECT_EQ(refresh_calls, 2);
}

// The 50 ms delay keeps the first refresh running while the second status call arrives. Both
// answer signed in from one refresh.
TEST_F(SessionCommandsTest, OverlappingStatusChecksRefreshOnce) {
  store(tokens("user-1", "refresh-old"));
  refresh_answer = tokens("user-1", "refresh-new");
  refresh_delay = 50ms;
  auto first = std::async(std::launch::async, [&] { return account_status(app, state, services); });
  auto second =
      std::async(std::launch::async, [&] { return account_status(app, state, services); });
  ASSERT_TRUE(ambertide::test::ready(first));
  ASSERT_TRUE(ambertide::test::ready(second));
  EXPECT_EQ(first.get(), (AccountStatus{"user-1@mail.example", true}));
  EXPECT_EQ(second.get(), (AccountStatus{"user-1@mail.example", true}));
  EXPECT_EQ(refresh_calls, 1);
}

// The gate holds the refresh until the sign-out has finished. Its answer must then be dropped,
// leaving no live or stored session.
TEST_F(SessionCommandsTest, SignOutDuringARefreshWins) {
  store(tokens("user-1", "refresh-old"));
  refresh_answer = tokens("user-1", "refresh-new");
  std::promise<void> signed_out;
  refresh_gate = signed_out.get_future().share();
  auto status =
      std::async(std::launch::async, [&] { return account_status(app, state, services); });
  EXPECT_TRUE(ambertide::test::eventually([&] { return refresh_calls > 0; }));
  EXPECT_TRUE(disconnect_account(state, services));
  signed_out.set_value();
  ASSERT_TRUE(ambertide::test::ready(status));
  EXPECT_EQ(status.get(), (AccountStatus{"", false}));
  EXPECT_EQ(live(), std::nullopt);
  EXPECT_EQ(stored(), std::nullopt);
}

// Disconnect also empties the scanned device list. A second disconnect with nothing left succeeds
// too.
TEST_F(SessionCommandsTest, DisconnectForgetsEverything) {
  store(tokens("user-1", "r"));
  ASSERT_TRUE(set_session(state, LiveSession{"a", "r", "user-1", "e"}));
  ASSERT_TRUE(state.scanned_devices.with([](auto& list) { list.resize(2); }));
  EXPECT_TRUE(disconnect_account(state, services));
  EXPECT_EQ(live(), std::nullopt);
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(state.scanned_devices.with([](auto& list) { return list.size(); }), 0u);
  // Nothing left to remove is fine too.
  EXPECT_TRUE(disconnect_account(state, services));
}

// With the session slot poisoned, disconnect fails before it deletes the file.
TEST_F(SessionCommandsTest, DisconnectWithAPoisonedSessionFailsAndKeepsTheFile) {
  store(tokens("user-1", "r"));
  test::poison(state.session);
  auto result = disconnect_account(state, services);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "internal state was poisoned");
  EXPECT_TRUE(stored());
}

// A session is forgotten only when the error is exactly SESSION_EXPIRED and the failed token is
// the current one. "old-token" and the message with a suffix both leave it.
TEST_F(SessionCommandsTest, ExpiryClearsOnlyTheSessionThatFailed) {
  store(tokens("user-1", "r"));
  ASSERT_TRUE(set_session(state, LiveSession{"new-token", "r", "user-1", "e"}));
  forget_session_if_expired(state, "SESSION_EXPIRED", "old-token");
  EXPECT_TRUE(live());
  forget_session_if_expired(state, "SESSION_EXPIRED: more", "new-token");
  EXPECT_TRUE(live());
  forget_session_if_expired(state, "SESSION_EXPIRED", "new-token");
  EXPECT_EQ(live(), std::nullopt);
  EXPECT_EQ(stored(), std::nullopt);
}

// A sign-in attempt running connect_account on its own thread.
class SignInRun {
 public:
  // Captures by reference, so app, state and services must outlive the future. The future's
  // destructor waits for connect_account to finish.
  SignInRun(platform::AppHandle& app, AppState& state, AccountServices& services)
      : result(std::async(std::launch::async,
                          [&] { return connect_account(app, state, services); })) {}
  std::future<util::Result<AccountStatus>> result;
};

struct Link {
  std::uint16_t port = 0;
  std::string state;
};

// Reads the port and state from the link's query. Each value runs to the next '&' or to the end,
// so "port=5123&state=abc" gives 5123 and "abc".
Link link_of(const std::string& url) {
  Link link;
  const auto port_at = url.find("port=") + 5;
  link.port =
      static_cast<std::uint16_t>(std::stoi(url.substr(port_at, url.find('&', port_at) - port_at)));
  const auto state_at = url.find("state=") + 6;
  link.state = url.substr(state_at, url.find('&', state_at) - state_at);
  return link;
}

// A snapshot of the waiting attempt's link and start time, or nullopt when none is waiting.
std::optional<PendingConnectionInfo> pending(AppState& state) {
  return state.pending_sign_in
      .with([](std::optional<PendingConnection>& slot) -> std::optional<PendingConnectionInfo> {
        if (!slot) return std::nullopt;
        return PendingConnectionInfo{slot->url, slot->started_at_ms};
      })
      .value();
}

// Polls until an attempt is recorded. It returns nullopt if none appears before eventually gives
// up.
std::optional<PendingConnectionInfo> wait_for_pending(AppState& state) {
  std::optional<PendingConnectionInfo> info;
  ambertide::test::eventually([&] { return (info = pending(state)).has_value(); });
  return info;
}

// Sends a raw HTTP POST with the JSON body to /deliver on the loopback port and returns the
// response body.
std::string deliver(std::uint16_t port, std::string_view body) {
  return ambertide::test::round_trip(
             port, "POST /deliver HTTP/1.1\r\ncontent-type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + std::string(body))
      .body;
}

// A scanned list is put in place beforehand to show that a successful sign-in empties it.
TEST_F(SessionCommandsTest, BrowserSignInSignsInStoresTheSessionAndStartsAnUpload) {
  ASSERT_TRUE(state.scanned_devices.with([](auto& list) { list.resize(1); }));
  SignInRun run(app, state, services);
  auto info = wait_for_pending(state);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->started_at_ms, start_ms);
  EXPECT_TRUE(info->url.starts_with("https://site.test/connect?port="));
  // The link's t value is start_ms in whole seconds: 1700000000123 / 1000 = 1700000000.
  EXPECT_TRUE(info->url.ends_with("&t=1700000000"));
  const Link link = link_of(info->url);

  const std::string token = account::test::token_for("user-9");
  EXPECT_EQ(deliver(link.port, R"({"state":")" + link.state + R"(","access_token":")" + token +
                                   R"(","refresh_token":"refresh-9","email":"nine@mail.example"})"),
            "connected");
  auto status = run.result.get();
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, (AccountStatus{"nine@mail.example", true}));
  EXPECT_EQ(opener->urls, std::vector<std::string>{info->url});
  EXPECT_EQ(progress_payloads(),
            (std::vector<std::string>{R"({"phase":"browser_opened","url":")" + info->url +
                                          R"(","started_at_ms":1700000000123})",
                                      R"({"phase":"connected","email":"nine@mail.example"})"}));
  EXPECT_EQ(live(), (LiveSession{token, "refresh-9", "user-9", "nine@mail.example"}));
  EXPECT_EQ(stored(), (account::StoredSession{"refresh-9", "user-9", "nine@mail.example"}));
  EXPECT_EQ(pending(state), std::nullopt);
  EXPECT_EQ(state.scanned_devices.with([](auto& list) { return list.size(); }), 0u);
  EXPECT_EQ(uploads, 1);
}

// A second sign-in while one waits fails at once with CONNECT_PENDING and leaves the first
// attempt's details unchanged.
TEST_F(SessionCommandsTest, SecondSignInWhileOneWaitsIsPending) {
  SignInRun run(app, state, services);
  auto info = wait_for_pending(state);
  ASSERT_TRUE(info);
  auto second = connect_account(app, state, services);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "CONNECT_PENDING");
  EXPECT_EQ(pending(state), info);
  // The attempt is pending before its browser opens: the progress event says
  // when the opener has been called.
  EXPECT_TRUE(ambertide::test::eventually([&] { return !progress_payloads().empty(); }));
  // The opener was called once, only for the first attempt.
  EXPECT_EQ(opener->urls.size(), 1u);

  // Sign-out cancels the waiting attempt.
  EXPECT_TRUE(disconnect_account(state, services));
  // The disconnect made the waiting attempt end as cancelled.
  auto first = run.result.get();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "CONNECT_CANCELLED");
  EXPECT_EQ(progress_payloads().back(), R"({"phase":"cancelled"})");
  EXPECT_EQ(pending(state), std::nullopt);
  EXPECT_EQ(live(), std::nullopt);
}

TEST_F(SessionCommandsTest, BrowserThatDoesNotOpenIsReportedAndTheAttemptGoesOn) {
  // The opener fails, and the limit is cut to 150 ms so the attempt that goes on waiting ends in a
  // timeout.
  opener->failing = true;
  services.listener_timings.time_limit = 150ms;
  SignInRun run(app, state, services);
  auto status = run.result.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "CONNECT_TIMEOUT");
  const auto payloads = progress_payloads();
  // One event reports the failed browser open with the link and start time, and the next reports
  // the timeout.
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_TRUE(payloads[0].starts_with(
      R"({"phase":"browser_open_failed","url":"https://site.test/connect?port=)"));
  EXPECT_TRUE(
      payloads[0].ends_with(R"(,"started_at_ms":1700000000123,"message":"BROWSER_OPEN_FAILED"})"));
  EXPECT_EQ(payloads[1], R"({"phase":"timed_out"})");
}

// The delivery has no email, so the connected event carries an empty one. Saving then fails, a
// failed event follows, and no session or upload remains.
TEST_F(SessionCommandsTest, SessionThatCannotBeSavedLeavesTheAccountSignedOut) {
  services.secrets = std::make_shared<FailingSecretStore>();
  SignInRun run(app, state, services);
  auto info = wait_for_pending(state);
  ASSERT_TRUE(info);
  const Link link = link_of(info->url);
  deliver(link.port, R"({"state":")" + link.state + R"(","access_token":")" +
                         account::test::token_for("u") + R"(","refresh_token":"r"})");
  auto status = run.result.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "could not protect the session: no key");
  const auto payloads = progress_payloads();
  ASSERT_EQ(payloads.size(), 3u);
  EXPECT_EQ(payloads[1], R"({"phase":"connected","email":""})");
  EXPECT_EQ(payloads[2], R"({"phase":"failed","message":"could not protect the session: no key"})");
  EXPECT_EQ(live(), std::nullopt);
  EXPECT_EQ(uploads, 0);
}

TEST_F(SessionCommandsTest, WrongStateFailsTheAttempt) {
  SignInRun run(app, state, services);
  auto info = wait_for_pending(state);
  ASSERT_TRUE(info);
  // A forged state is answered "state mismatch" to the browser, and the attempt fails with
  // CONNECT_STATE_MISMATCH.
  EXPECT_EQ(deliver(link_of(info->url).port,
                    R"({"state":"forged","access_token":"a.b","refresh_token":"r"})"),
            "state mismatch");
  auto status = run.result.get();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "CONNECT_STATE_MISMATCH");
  EXPECT_EQ(progress_payloads().back(), R"({"phase":"failed","message":"CONNECT_STATE_MISMATCH"})");
}

// Only the exact codes map to the cancelled and timed_out phases. "CONNECT_TIMEOUT " with a
// trailing space is reported as failed, carrying its text.
TEST(ConnectProgressPayloads, OutcomesMapToPhases) {
  EXPECT_EQ(progress_from_outcome(util::fail("CONNECT_CANCELLED")),
            (ConnectProgress{.phase = "cancelled"}));
  EXPECT_EQ(progress_from_outcome(util::fail("CONNECT_TIMEOUT")),
            (ConnectProgress{.phase = "timed_out"}));
  EXPECT_EQ(progress_from_outcome(util::fail("CONNECT_TIMEOUT ")),
            (ConnectProgress{.phase = "failed", .message = "CONNECT_TIMEOUT "}));
  EXPECT_EQ(progress_from_outcome(account::SessionTokens{"a", "r", "u", ""}),
            (ConnectProgress{.phase = "connected", .email = ""}));
}

}  // namespace
}  // namespace ambertide::app
