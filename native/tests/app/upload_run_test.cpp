/*
 * Tests the upload of waiting suggestions to the account backend through the sync command, the
 * background run and the direct upload, all against SuggestionAccountFixture's fake backend and
 * store. waiting_suggestion stores a suggestion waiting to be uploaded under a chosen event id,
 * sign_in creates a session, and loads is read as the number of inventory loads. UploadRun adds a
 * spawner that runs each started upload on its own thread, so overlapping runs can be exercised;
 * the threads are joined by wait_for_runs, or otherwise in TearDown.
 */
#include "app/upload_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "suggestion_account_fixture.h"

namespace ambertide::app {
namespace {

using suggest::CandidateStatus;
using test::SuggestionAccountFixture;
using test::march_first_10h;
using test::minute_ms;
using test::mouse_key;
using test::webcam_key;

// 3,600,000 ms; waiting suggestions are spaced an hour apart so that their order is unambiguous.
constexpr std::int64_t hour_ms = 60 * minute_ms;

class UploadRun : public SuggestionAccountFixture {
 protected:
  void TearDown() override {
    // Joins any threads wait_for_runs has not joined; because wait_for_runs clears the vector, no
    // thread is joined twice.
    for (auto& t : threads) t.join();
  }

  util::Result<SyncResult> upload() {
    // Calls the upload directly, so tests read its counts without going through the command or a
    // spawned run.
    return upload_confirmed_suggestions(state, config, load_inventory);
  }

  // Runs spawned tasks on threads of their own, joined by wait_for_runs().
  TaskSpawner spawner() {
    // Each task starts at once on a new std::thread, so two start_upload_run calls really overlap.
    return [this](std::function<void()> task) { threads.emplace_back(std::move(task)); };
  }
  void wait_for_runs() {
    for (auto& t : threads) t.join();
    threads.clear();
  }

  std::vector<std::thread> threads;
};

TEST_F(UploadRun, SignedOutEverythingWaitsAndNothingIsSent) {
  for (int i = 0; i < 3; ++i)
    waiting_suggestion(mouse_key, march_first_10h + i * hour_ms, "e-" + std::to_string(i));

  auto result = sync_confirmed_suggestions(app, state, config, load_inventory);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (SyncResult{.uploaded = 0, .pending = 3, .suppressed = 0}));
  EXPECT_TRUE(backend.requests().empty());
  // Zero loads: the inventory is not loaded while no session exists.
  EXPECT_EQ(loads, 0);
  // The command tells the page whatever the counts.
  EXPECT_EQ(suggestions_changed_events(), 1u);
}

TEST_F(UploadRun, SignedInWithNothingWaitingSendsNothing) {
  sign_in();
  add_suggestion(mouse_key, march_first_10h,
                 march_first_10h + 12 * minute_ms);  // open, not confirmed

  auto result = upload();
  ASSERT_TRUE(result) << result.error();
  // An open suggestion is not waiting, so every count is zero.
  EXPECT_EQ(*result, SyncResult{});
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(UploadRun, AfterSignInTheSavedConfirmationsAreUploaded) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i)
    ids.push_back(
        waiting_suggestion(mouse_key, march_first_10h + i * hour_ms, "e-" + std::to_string(i)));
  sign_in();

  // The run happens on a spawned thread, so wait_for_runs must come before any result is read.
  start_upload_run(spawner(), app, state, config, load_inventory);
  wait_for_runs();

  for (auto id : ids) {
    const auto c = stored(id);
    EXPECT_TRUE(c.uploaded_at) << id;
    EXPECT_EQ(c.status, CandidateStatus::confirmed);
  }
  // The row ids are the event ids given to waiting_suggestion, not ids chosen by the backend.
  const auto events = backend.tables().ambertide_events;
  ASSERT_EQ(events.size(), 3u);
  // Oldest resolution first, each under the event id chosen when it was confirmed.
  EXPECT_EQ(events[0]["id"], "e-0");
  EXPECT_EQ(events[2]["id"], "e-2");
  EXPECT_EQ(loads, 1);  // the first miss filled the scan list; the rest were found in it
  EXPECT_EQ(suggestions_changed_events(), 1u);
}

TEST_F(UploadRun, ADeviceNeverAddedStaysPendingAndIsLookedForEachTime) {
  sign_in();
  waiting_suggestion(webcam_key, march_first_10h, "e-1");
  waiting_suggestion(webcam_key, march_first_10h + 3 * hour_ms, "e-2");

  run_confirmed_upload(app, state, config, load_inventory);
  // The webcam key is never found in the inventory, so each of the two suggestions misses and
  // triggers a load, giving 2.
  EXPECT_EQ(loads, 2);
  EXPECT_TRUE(app.emitted().empty());  // nothing uploaded or suppressed: nothing to tell

  // A later direct upload still reports both as pending.
  auto result = upload();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (SyncResult{.uploaded = 0, .pending = 2, .suppressed = 0}));
}

TEST_F(UploadRun, AWaitingSuggestionUnderAPausedTimerIsSuppressed) {
  sign_in();
  const auto id = waiting_suggestion(mouse_key, march_first_10h, "e-1");
  // A paused backend event on the mouse's user device overlaps the waiting suggestion, so it is
  // suppressed with resolution overlaps_manual_timer instead of being uploaded.
  backend.with_tables([](auto& tables) {
    tables.ambertide_events.push_back({{"id", "timer"},
                                       {"user_id", "u-1"},
                                       {"user_device_id", "device-mouse"},
                                       {"status", "paused"},
                                       {"started_at", "2024-02-01T08:00:00Z"}});
  });

  run_confirmed_upload(app, state, config, load_inventory);

  const auto c = stored(id);
  EXPECT_EQ(c.status, CandidateStatus::suppressed);
  EXPECT_EQ(c.resolution, "overlaps_manual_timer");
  EXPECT_FALSE(c.uploaded_at);
  EXPECT_EQ(suggestions_changed_events(), 1u);
  auto again = upload();  // it left the waiting list for good
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, SyncResult{});
}

TEST_F(UploadRun, AnEventStoredByAnEarlierAttemptIsNotAnOverlap) {
  sign_in();
  const auto id = waiting_suggestion(mouse_key, march_first_10h, "e-1");
  // The upsert of an earlier run went through; marking the suggestion failed.
  backend.with_tables([](auto& tables) {
    // This row carries the suggestion's own id e-1, so the overlap check must skip it; the upload
    // then counts as done without adding a second row.
    tables.ambertide_events.push_back({{"id", "e-1"},
                                       {"user_id", "u-1"},
                                       {"user_device_id", "device-mouse"},
                                       {"status", "completed"},
                                       {"started_at", "2024-03-01T09:48:00.000Z"},
                                       {"ended_at", "2024-03-01T10:00:00.000Z"}});
  });

  auto result = upload();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (SyncResult{.uploaded = 1, .pending = 0, .suppressed = 0}));
  EXPECT_TRUE(stored(id).uploaded_at);
  EXPECT_EQ(backend.tables().ambertide_events.size(), 1u);  // the upsert answered []
}

TEST_F(UploadRun, TwoRunsAtOnceStoreEachEventOnce) {
  sign_in();
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i)
    ids.push_back(
        waiting_suggestion(mouse_key, march_first_10h + i * hour_ms, "e-" + std::to_string(i)));

  // Two runs on two threads over the same three suggestions must end with three rows and every
  // suggestion marked as uploaded.
  start_upload_run(spawner(), app, state, config, load_inventory);
  start_upload_run(spawner(), app, state, config, load_inventory);
  wait_for_runs();

  EXPECT_EQ(backend.tables().ambertide_events.size(), 3u);
  for (auto id : ids) EXPECT_TRUE(stored(id).uploaded_at) << id;
}

// The request (counted from 0) answered 401 in a run over three waiting
// suggestions: 0 the inventory load, 1 the first overlap check, 2 the first upsert.
class UploadRunExpiry : public UploadRun, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(UploadRunExpiry, TheRunStopsAtTheFirstExpiredSession) {
  sign_in();
  write_session_file();
  for (int i = 0; i < 3; ++i)
    waiting_suggestion(mouse_key, march_first_10h + i * hour_ms, "e-" + std::to_string(i));
  // GetParam() picks which request answers 401. With 2, the inventory load and the first overlap
  // check succeed and the first upsert expires the session.
  backend.answer_request(GetParam(),
                         ambertide::test::CannedAnswer::json(401, R"({"message":"JWT expired"})"));

  auto result = upload();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (SyncResult{.uploaded = 0, .pending = 3, .suppressed = 0}));
  // No request went out after the 401.
  EXPECT_EQ(backend.requests().size(), GetParam() + 1);
  EXPECT_EQ(test::error_of(current_session(state)), "SIGNED_OUT");
  // The expiry signs the user out and deletes the session file written above.
  EXPECT_FALSE(std::filesystem::exists(session_file()));
  EXPECT_TRUE(backend.tables().ambertide_events.empty());
}

INSTANTIATE_TEST_SUITE_P(AtEachRequest, UploadRunExpiry, ::testing::Values(0u, 1u, 2u));

TEST_F(UploadRun, AnUnreadableStoreFailsTheCommandButNotTheBackgroundRun) {
  sign_in();
  // A folder where the database file should be: it cannot be opened.
  std::filesystem::create_directories(dir / "appdata" / "Ambertide" / "observations.sqlite");

  // The command reports the store error. The background run swallows it, emitting nothing and
  // sending no request.
  auto result = sync_confirmed_suggestions(app, state, config, load_inventory);
  EXPECT_FALSE(result);
  run_confirmed_upload(app, state, config, load_inventory);
  EXPECT_TRUE(app.emitted().empty());
  EXPECT_TRUE(backend.requests().empty());
}

}  // namespace
}  // namespace ambertide::app
