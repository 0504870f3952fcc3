// The browser sign-in and the upload of a confirmation through the headless
// host: the test plays the browser on the listener, and a suggestion that was
// confirmed while signed out reaches the account after the next sign-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "account_fixture.h"
#include "app/store_access.h"
#include "store/signal.h"
#include "suggest/candidate_store.h"
#include "support/scoped_env.h"
#include "util/files.h"

namespace ambertide::e2e {
namespace {

using Clock = std::chrono::steady_clock;

class SignInAndUpload : public AccountEndToEnd {
 protected:
  void SetUp() override {
    AccountEndToEnd::SetUp();
    // The test reads and seeds the host's own database.
    env.set("APPDATA", util::path_text(home / "appdata"));
  }

  // A ready suggestion of the webcam, detected half an hour ago.
  std::int64_t seed_suggestion() {
    suggest::DetectedCandidate detection;
    detection.device_key = webcam_key;
    detection.device_name = "HD Webcam";
    detection.device_category = "webcam";
    detection.window_end = store::now_ms() - 30 * 60'000;
    detection.window_start = detection.window_end - 12 * 60'000;
    detection.suggested_seconds = 720;
    detection.suggested_category = "peripheral";
    detection.counts.disconnects = 3;
    detection.counts.connects = 3;
    detection.counts.cycles = 3;
    detection.signal_ids = {1};
    auto store = app::open_observation_store();
    EXPECT_TRUE(store) << store.error();
    if (!store) return 0;
    auto stored = suggest::store_candidate(*store, detection, detection.window_end);
    EXPECT_TRUE(stored) << stored.error();
    return stored ? stored->id : 0;
  }

  suggest::Candidate stored(std::int64_t id) {
    auto store = app::open_observation_store();
    EXPECT_TRUE(store) << store.error();
    if (!store) return {};
    auto candidate = app::load_candidate(*store, id);
    EXPECT_TRUE(candidate) << candidate.error();
    return candidate.value_or(suggest::Candidate{});
  }

  // Waits, by polling, until `done` holds; false after the generous limit.
  static bool eventually(const std::function<bool()>& done) {
    const auto deadline = Clock::now() + generous;
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  test::ScopedEnv env;
};

TEST_F(SignInAndUpload, TheBrowserDeliversTheSessionAndTheProgramKeepsIt) {
  EXPECT_EQ(host.call("account_status"), (util::Json{{"email", ""}, {"connected", false}}));
  EXPECT_EQ(sign_in(), (util::Json{{"email", email}, {"connected", true}}));
  EXPECT_EQ(host.call("account_status"), (util::Json{{"email", email}, {"connected", true}}));
  EXPECT_EQ(host.call("pending_connection"), util::Json(nullptr));
  // The refresh token is kept, sealed: never in the clear on disk.
  std::ifstream file(home / "appdata" / "Ambertide" / "session.bin", std::ios::binary);
  const std::string sealed{std::istreambuf_iterator<char>(file), {}};
  EXPECT_FALSE(sealed.empty());
  EXPECT_EQ(sealed.find(refresh_token), std::string::npos);

  ASSERT_TRUE(host.call("disconnect_account"));
  EXPECT_EQ(host.call("account_status"), (util::Json{{"email", ""}, {"connected", false}}));
}

TEST_F(SignInAndUpload, WhileASignInWaitsOtherCommandsAnswerAndCancelEndsIt) {
  const auto waiting = host.send("connect_account");
  const auto opened = host.next_event("opened");
  ASSERT_TRUE(opened && opened->is_string());
  EXPECT_EQ(host.call("connect_account").error(), "CONNECT_PENDING");
  const auto pending = host.call("pending_connection");
  ASSERT_TRUE(pending) << pending.error();
  EXPECT_EQ(pending->value("url", ""), opened->get<std::string>());
  EXPECT_EQ(host.call("account_status"), (util::Json{{"email", ""}, {"connected", false}}));

  ASSERT_TRUE(host.call("cancel_connection"));
  EXPECT_EQ(host.answer(waiting).error(), "CONNECT_CANCELLED");
  (void)host.next_event("connect-progress");  // browser_opened
  EXPECT_EQ(host.next_event("connect-progress"), (util::Json{{"phase", "cancelled"}}));
  EXPECT_EQ(host.call("pending_connection"), util::Json(nullptr));

  // A delivery with another state is refused before it is taken, and the attempt ends.
  const auto second = host.send("connect_account");
  const auto link = parse_connect_link(host.next_event("opened").value_or("").get<std::string>());
  ASSERT_TRUE(link);
  ConnectLink forged = *link;
  forged.state = std::string(64, '0');
  const auto refused = deliver_tokens(forged, access_token(), refresh_token, email);
  EXPECT_EQ(refused.value_or(refused.error()), "HTTP/1.1 403 Forbidden state mismatch");
  EXPECT_EQ(host.answer(second).error(), "CONNECT_STATE_MISMATCH");
  EXPECT_EQ(host.call("account_status"), (util::Json{{"email", ""}, {"connected", false}}));
}

TEST_F(SignInAndUpload, ATokenTheBackendNoLongerTakesSignsOut) {
  sign_in();
  const auto session_file = home / "appdata" / "Ambertide" / "session.bin";
  ASSERT_TRUE(std::filesystem::exists(session_file));
  backend.with_tables([](test::BackendTables& tables) { tables.access_tokens.clear(); });

  EXPECT_EQ(host.call("scan_devices").error(), "SESSION_EXPIRED");
  EXPECT_EQ(host.call("account_status"), (util::Json{{"email", ""}, {"connected", false}}));
  EXPECT_FALSE(std::filesystem::exists(session_file));
  const auto local = scan();
  EXPECT_EQ(local.value("signed_out", false), true);
}

TEST_F(SignInAndUpload, TheStoredSessionSurvivesARestartAndIsRefreshedOnce) {
  sign_in();
  ASSERT_TRUE(host.call("quit_app"));

  HeadlessHost restarted(home, backend.base_url(), site_url);
  ASSERT_TRUE(restarted.started());
  const util::Json connected{{"email", email}, {"connected", true}};
  EXPECT_EQ(restarted.call("account_status"), connected);
  EXPECT_EQ(restarted.call("account_status"), connected);
  EXPECT_EQ(requests_to("POST", "/auth/v1/token"), 1u);

  // The refreshed session is the live one: the scan asks the account with it.
  const auto answer = restarted.call("scan_devices");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->value("signed_out", true), false);
  std::size_t asked = 0;
  for (const auto& request : backend.requests()) {
    if (!request.path().starts_with("/rest/")) continue;
    ++asked;
    EXPECT_NE(request.header("Authorization"), "Bearer " + access_token()) << request.target;
  }
  EXPECT_GT(asked, 0u);

  // Refresh tokens are spent once: the next start refreshes with the new one it stored.
  ASSERT_TRUE(restarted.call("quit_app"));
  HeadlessHost again(home, backend.base_url(), site_url);
  EXPECT_EQ(again.call("account_status"), connected);
  EXPECT_EQ(requests_to("POST", "/auth/v1/token"), 2u);
  EXPECT_EQ(restarted.finish(), 0);
  EXPECT_EQ(again.finish(), 0);
}

TEST_F(SignInAndUpload, AConfirmationMadeSignedOutIsUploadedAfterTheSignIn) {
  // The account first gets the webcam, as the Devices view adds it.
  sign_in();
  (void)scan();
  const auto added = host.call("add_device", {{"key", webcam_key}});
  ASSERT_TRUE(added) << added.error();
  ASSERT_TRUE(added->is_string()) << added->dump();
  const std::string device_id = added->get<std::string>();
  ASSERT_TRUE(host.call("disconnect_account"));

  // Signed out, a suggestion of the webcam is confirmed: kept, not sent.
  const auto id = seed_suggestion();
  ASSERT_NE(id, 0);
  const auto view =
      host.call("confirm_suggestion", {{"id", id}, {"adjustment", util::Json::object()}});
  ASSERT_TRUE(view) << view.error();
  const auto confirmed = stored(id);
  EXPECT_EQ(confirmed.status, suggest::CandidateStatus::confirmed);
  ASSERT_TRUE(confirmed.event_id);
  EXPECT_FALSE(confirmed.uploaded_at);
  EXPECT_EQ(requests_to("POST", "/rest/v1/ambertide_events"), 0u);

  // The next sign-in uploads it in the background.
  sign_in();
  const auto holds_event = [&] {
    for (const auto& row : backend.tables().ambertide_events)
      if (row.value("id", "") == *confirmed.event_id) return true;
    return false;
  };
  ASSERT_TRUE(eventually(holds_event)) << "the account never received the event";
  for (const auto& row : backend.tables().ambertide_events) {
    if (row.value("id", "") != *confirmed.event_id) continue;
    EXPECT_EQ(row.value("user_device_id", ""), device_id);
    EXPECT_EQ(row.value("user_id", ""), "u-1");
  }
  std::size_t upserts = 0;
  for (const auto& request : backend.requests()) {
    if (request.method != "POST" || request.path() != "/rest/v1/ambertide_events") continue;
    ++upserts;
    EXPECT_EQ(request.query_value("on_conflict"), "id");
    EXPECT_NE(request.body.find(*confirmed.event_id), std::string::npos) << request.body;
  }
  EXPECT_EQ(upserts, 1u);
  ASSERT_TRUE(eventually([&] { return stored(id).uploaded_at.has_value(); }));
  EXPECT_TRUE(host.next_event("suggestions-changed"));

  // Nothing is left to send.
  EXPECT_EQ(host.call("sync_confirmed_suggestions"),
            (util::Json{{"uploaded", 0}, {"pending", 0}, {"suppressed", 0}}));
}

}  // namespace
}  // namespace ambertide::e2e
