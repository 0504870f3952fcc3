/*
 * Drives confirm_suggestion against a fake backend through the suggestion-account fixture, then
 * checks the requests sent, the stored candidate and the answered view. Signed in, a confirmation
 * may load the device inventory, asks the backend for events overlapping the suggestion's window,
 * then upserts one event. An overlap suppresses the suggestion and a device missing from the
 * account refuses it. With no session, no devices found, a failed check or a refused token, the
 * confirmation is kept locally. Tests read shared fixture state afterwards: stored(id),
 * backend.requests(), loads and app.emitted().
 */
#include "app/confirm_suggestion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/signal.h"
#include "suggestion_account_fixture.h"

namespace ambertide::app {
namespace {

using suggest::Adjustment;
using suggest::CandidateStatus;
using test::SuggestionAccountFixture;
using test::error_of;
using test::march_first_10h;
using test::minute_ms;
using test::mouse_key;
using test::webcam_key;

// The expected 'or' query of the overlap check: a running or paused timer, or an event that
// started by 10:00 and either ended at or after the window's start or has no end; {} marks where
// that start goes.
constexpr char overlap_filter[] =
    "(status.in.(running,paused),and(started_at.lte.2024-03-01T10:00:00.000Z,"
    "or(ended_at.gte.{},ended_at.is.null)))";

// Replaces the first {} with start, so filter_from("2024-03-01T09:48:00.000Z") yields
// ...ended_at.gte.2024-03-01T09:48:00.000Z...; the gte makes an event ending exactly at the start
// count as overlapping.
std::string filter_from(std::string start) {
  std::string text = overlap_filter;
  text.replace(text.find("{}"), 2, start);
  return text;
}

class ConfirmSuggestion : public SuggestionAccountFixture {
 protected:
  // A suggestion of the mouse detected over the 12 minutes before 10:00.
  std::int64_t mouse_suggestion() {
    // Twelve minutes before 10:00 gives the window 09:48 to 10:00, which is the 720 active seconds
    // in the expected upload.
    return add_suggestion(mouse_key, march_first_10h - 12 * minute_ms, march_first_10h);
  }

  util::Result<SuggestionView> confirm(std::int64_t id, Adjustment adjustment = {}) {
    return confirm_suggestion(app, state, config, id, adjustment, load_inventory);
  }

  // Stamps the event with the signed-in user and the mouse's account device, so the overlap query,
  // which filters on user_device_id, can see it.
  void add_account_event(util::Json event) {
    event["user_id"] = "u-1";
    event["user_device_id"] = "device-mouse";
    backend.with_tables([&](auto& tables) { tables.ambertide_events.push_back(event); });
  }
};

TEST_F(ConfirmSuggestion, TheRoadOfOneBackendRequest) {
  sign_in();
  const auto id = mouse_suggestion();

  auto view = confirm(id);
  ASSERT_TRUE(view) << view.error();

  // The scan list was empty: one inventory load, then the overlap check and the upsert.
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(request_lines(),
            (std::vector<std::string>{"GET /rest/v1/user_devices", "GET /rest/v1/ambertide_events",
                                      "POST /rest/v1/ambertide_events"}));
  const auto requests = backend.requests();
  const auto& check = requests[1];
  EXPECT_EQ(check.query_value("user_device_id"), "eq.device-mouse");
  EXPECT_EQ(check.query_value("or"), filter_from("2024-03-01T09:48:00.000Z"));
  EXPECT_EQ(check.header("Authorization"), "Bearer tok-1");

  const auto candidate = stored(id);
  ASSERT_TRUE(candidate.event_id);
  const std::string& event_id = *candidate.event_id;
  // 36 characters with '4' at offset 14 is the text layout of a version-4 UUID; the client picks
  // the id and sends it in the upsert body.
  ASSERT_EQ(event_id.size(), 36u);
  EXPECT_EQ(event_id[14], '4');

  const auto& upsert = requests[2];
  // on_conflict=id with ignore-duplicates makes a repeated upload of the same id add no row, which
  // the retry test relies on.
  EXPECT_EQ(upsert.target, "/rest/v1/ambertide_events?on_conflict=id&select=id");
  EXPECT_EQ(upsert.header("Prefer"), "resolution=ignore-duplicates,return=representation");
  const util::Json expected_body = util::Json::array({{
      {"active_seconds", 720},
      {"category", "peripheral"},
      {"description", nullptr},
      {"ended_at", "2024-03-01T10:00:00.000Z"},
      {"id", event_id},
      {"outcome", "unknown"},
      {"source", "detected_confirmed"},
      {"started_at", "2024-03-01T09:48:00.000Z"},
      {"status", "completed"},
      {"user_device_id", "device-mouse"},
      {"user_id", "u-1"},
  }});
  EXPECT_EQ(upsert.body, util::dump_json(expected_body));

  EXPECT_EQ(candidate.status, CandidateStatus::confirmed);
  // No adjustment was given, so no user_seconds is stored and the status is plain confirmed rather
  // than confirmed_edited.
  EXPECT_FALSE(candidate.user_seconds);
  EXPECT_TRUE(candidate.uploaded_at);
  EXPECT_EQ(backend.tables().ambertide_events.size(), 1u);

  EXPECT_EQ(view->id, id);
  EXPECT_EQ(view->status, CandidateStatus::confirmed);
  EXPECT_EQ(view->event_id, event_id);
  EXPECT_FALSE(view->saved_locally);
  EXPECT_FALSE(view->needs_device);
  EXPECT_EQ(app.emitted(),
            (std::vector<ambertide::test::EmittedEvent>{{"suggestions-changed", R"({"open":0})"}}));
}

TEST_F(ConfirmSuggestion, LongerConfirmedTimeStretchesTheWindowAndTheEventBack) {
  sign_in();
  const auto id = mouse_suggestion();

  // 30 minutes moves started_at back to 09:30 while ended_at stays at 10:00, so both the checked
  // window and active_seconds grow to 1800.
  auto view = confirm(id, {.minutes = 30, .category = std::nullopt, .outcome = "fixed"});
  ASSERT_TRUE(view) << view.error();

  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].query_value("or"), filter_from("2024-03-01T09:30:00.000Z"));
  const auto body = util::parse_json(requests[2].body).value().at(0);
  EXPECT_EQ(body["started_at"], "2024-03-01T09:30:00.000Z");
  EXPECT_EQ(body["ended_at"], "2024-03-01T10:00:00.000Z");
  EXPECT_EQ(body["active_seconds"], 1800);
  EXPECT_EQ(body["outcome"], "fixed");

  const auto candidate = stored(id);
  // An adjusted confirmation is stored as confirmed_edited, with the user's seconds and outcome
  // kept beside the detection.
  EXPECT_EQ(candidate.status, CandidateStatus::confirmed_edited);
  EXPECT_EQ(candidate.user_seconds, 1800);
  EXPECT_EQ(candidate.user_outcome, "fixed");
  EXPECT_EQ(view->suggested_minutes, 30);
}

TEST_F(ConfirmSuggestion, AnOverlappingEventSuppressesTheSuggestion) {
  struct Case {
    const char* name;
    util::Json event;
    const char* verdict;  // nullptr: uploaded
  };
  // Running or paused rows give overlaps_manual_timer whatever their times, completed ones
  // overlaps_existing_event; the last two cases pin the inclusive boundary at 09:48:00.000, one
  // millisecond apart, and mix Z and +00:00 offsets.
  const Case cases[] = {
      {"paused timer long before",
       {{"status", "paused"}, {"started_at", "2024-02-01T08:00:00Z"}},
       "overlaps_manual_timer"},
      {"running timer",
       {{"status", "running"}, {"started_at", "2024-03-01T09:50:00Z"}, {"ended_at", nullptr}},
       "overlaps_manual_timer"},
      {"event ending at the window's start",
       {{"status", "completed"},
        {"started_at", "2024-03-01T09:00:00Z"},
        {"ended_at", "2024-03-01T09:48:00.000Z"}},
       "overlaps_existing_event"},
      {"event inside the window",
       {{"status", "completed"},
        {"started_at", "2024-03-01T09:50:00+00:00"},
        {"ended_at", "2024-03-01T09:55:00+00:00"}},
       "overlaps_existing_event"},
      {"event ending a millisecond before",
       {{"status", "completed"},
        {"started_at", "2024-03-01T09:00:00Z"},
        {"ended_at", "2024-03-01T09:47:59.999Z"}},
       nullptr},
  };
  sign_in();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty events table so only its own event can overlap.
    backend.with_tables([](auto& tables) { tables.ambertide_events = util::Json::array(); });
    util::Json event = c.event;
    event["id"] = "existing";
    add_account_event(event);
    // Suppression and upload alike must emit exactly one suggestions-changed event.
    const auto emitted_before = suggestions_changed_events();
    const auto id = mouse_suggestion();

    auto view = confirm(id);
    const auto candidate = stored(id);
    if (c.verdict) {
      EXPECT_EQ(error_of(view), "SUGGESTION_OVERLAPS");
      EXPECT_EQ(candidate.status, CandidateStatus::suppressed);
      EXPECT_EQ(candidate.resolution, c.verdict);
      EXPECT_FALSE(candidate.event_id);
      EXPECT_EQ(backend.tables().ambertide_events.size(), 1u);
    } else {
      ASSERT_TRUE(view) << view.error();
      EXPECT_TRUE(candidate.uploaded_at);
      EXPECT_EQ(backend.tables().ambertide_events.size(), 2u);
    }
    EXPECT_EQ(suggestions_changed_events(), emitted_before + 1);
  }
}

TEST_F(ConfirmSuggestion, ARefusedAdjustmentOrSuggestionChangesNothing) {
  sign_in();
  const auto id = mouse_suggestion();
  const auto dismissed =
      add_suggestion(mouse_key, march_first_10h + 60 * minute_ms, march_first_10h + 72 * minute_ms);
  {
    // Scoped so this store handle is gone before the confirmations below reach the same store
    // through the fixture.
    auto store = open_observation_store();
    ASSERT_TRUE(store);
    ASSERT_TRUE(suggest::update_candidate(*store, dismissed, suggest::open_statuses,
                                          CandidateStatus::dismissed, march_first_10h, {}));
  }
  struct Case {
    std::int64_t id;
    Adjustment adjustment;
    const char* error;
  };
  // 0 and 1441 sit just outside the accepted minutes; every refusal here must come before any
  // request, event or status change.
  const Case cases[] = {
      {id, {.minutes = 0}, "ADJUST_MINUTES_TOO_SMALL"},
      {id, {.minutes = 1441}, "ADJUST_MINUTES_TOO_LARGE"},
      {id, {.outcome = "maybe"}, "ADJUST_OUTCOME_INVALID"},
      {id, {.category = "not a category!"}, "ADJUST_CATEGORY_INVALID"},
      {9999, {}, "SUGGESTION_NOT_FOUND"},
      {dismissed, {}, "SUGGESTION_RESOLVED"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(confirm(c.id, c.adjustment)), c.error);
  }
  EXPECT_EQ(stored(id).status, CandidateStatus::ready);
  EXPECT_EQ(stored(dismissed).status, CandidateStatus::dismissed);
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_TRUE(app.emitted().empty());
}

TEST_F(ConfirmSuggestion, SignedOutTheConfirmationIsSavedLocally) {
  // No sign_in: the confirmation is kept locally with an event id already chosen, no inventory
  // load and no request.
  const auto id = mouse_suggestion();

  auto view = confirm(id);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->status, CandidateStatus::confirmed);
  EXPECT_TRUE(view->saved_locally);
  EXPECT_FALSE(view->needs_device);
  EXPECT_TRUE(view->event_id);
  EXPECT_EQ(loads, 0);
  EXPECT_TRUE(backend.requests().empty());
  EXPECT_EQ(suggestions_changed_events(), 1u);
}

TEST_F(ConfirmSuggestion, ADeviceNotOnTheAccountIsRefusedUntilItIsAdded) {
  sign_in();
  // The webcam has no row in the account's user_devices, so the first confirm stops after fetching
  // that list with DEVICE_NOT_ADDED and leaves the suggestion ready.
  const auto id =
      add_suggestion(webcam_key, march_first_10h - 12 * minute_ms, march_first_10h, 720);

  EXPECT_EQ(error_of(confirm(id)), "DEVICE_NOT_ADDED");
  EXPECT_EQ(stored(id).status, CandidateStatus::ready);
  EXPECT_EQ(request_lines(), (std::vector<std::string>{"GET /rest/v1/user_devices"}));

  // Adding the device on the backend lets the next confirm reload the inventory and find it.
  backend.with_tables([](auto& tables) {
    tables.user_devices.push_back(
        {{"id", "device-cam"}, {"user_id", "u-1"}, {"nickname", webcam_key}, {"status", "active"}});
  });
  auto view = confirm(id);
  ASSERT_TRUE(view) << view.error();
  EXPECT_FALSE(view->saved_locally);
  EXPECT_EQ(loads, 2);  // the cached scan missed the device: loaded again
  EXPECT_EQ(backend.tables().ambertide_events.at(0)["user_device_id"], "device-cam");
}

TEST_F(ConfirmSuggestion, WithNoDevicesFoundItIsRecordedNotUploaded) {
  sign_in();
  local_keys.clear();  // the scan finds nothing, so the scan list stays empty
  const auto id = mouse_suggestion();

  auto view = confirm(id);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->status, CandidateStatus::confirmed);
  EXPECT_TRUE(view->saved_locally);
  EXPECT_EQ(request_lines(), (std::vector<std::string>{"GET /rest/v1/user_devices"}));
}

TEST_F(ConfirmSuggestion, WithTheOverlapCheckFailingItIsRecordedNotUploaded) {
  sign_in();
  // Answering request 1, the overlap check, with a 500 means the upsert is never sent; a server
  // error must not sign the user out, as the session check below shows.
  backend.answer_request(1, ambertide::test::CannedAnswer::json(500, R"({"message":"down"})"));
  const auto id = mouse_suggestion();

  auto view = confirm(id);
  ASSERT_TRUE(view) << view.error();
  EXPECT_EQ(view->status, CandidateStatus::confirmed);
  EXPECT_TRUE(view->saved_locally);
  EXPECT_TRUE(view->event_id);
  EXPECT_EQ(request_lines(), (std::vector<std::string>{"GET /rest/v1/user_devices",
                                                       "GET /rest/v1/ambertide_events"}));
  EXPECT_EQ(current_session(state).value_or(LiveSession{}).access_token, "tok-1");
}

TEST_F(ConfirmSuggestion, AnEarlierConfirmationIsRetriedAndKeepsItsEvent) {
  sign_in();
  const auto id = mouse_suggestion();
  // Locally confirmed with event-1 but not uploaded; the matching account row below is one a retry
  // must neither treat as an overlap nor duplicate.
  confirm_locally(id, "event-1", march_first_10h + minute_ms);
  // The upsert went through before, but marking the suggestion uploaded failed.
  add_account_event({{"id", "event-1"},
                     {"status", "completed"},
                     {"started_at", "2024-03-01T09:48:00.000Z"},
                     {"ended_at", "2024-03-01T10:00:00.000Z"}});

  auto view = confirm(id, {.minutes = 5});  // the adjustment is not applied to a retry
  ASSERT_TRUE(view) << view.error();
  const auto candidate = stored(id);
  EXPECT_EQ(candidate.status, CandidateStatus::confirmed);
  EXPECT_FALSE(candidate.user_seconds);
  EXPECT_TRUE(candidate.uploaded_at);
  EXPECT_FALSE(view->saved_locally);
  // Its own event did not count as an overlap, and the upsert added nothing.
  EXPECT_EQ(backend.tables().ambertide_events.size(), 1u);
  // The last request is still the upsert, resent with event-1, which ignore-duplicates turns into
  // no new row.
  EXPECT_EQ(backend.requests().back().method, "POST");

  // Once uploaded, confirming again only answers the view.
  const auto sent = backend.requests().size();
  auto again = confirm(id);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(backend.requests().size(), sent);
}

TEST_F(ConfirmSuggestion, AnExpiredSessionIsForgottenButNeverTheAnswer) {
  sign_in();
  write_session_file();
  const auto id = mouse_suggestion();
  // Request 2 is the upsert; its 401 fails the upload, so the answer still succeeds as saved
  // locally while the session is cleared from memory and its file deleted.
  backend.answer_request(2,
                         ambertide::test::CannedAnswer::json(401, R"({"message":"JWT expired"})"));

  auto view = confirm(id);
  ASSERT_TRUE(view) << view.error();
  EXPECT_TRUE(view->saved_locally);
  EXPECT_EQ(error_of(current_session(state)), "SIGNED_OUT");
  EXPECT_FALSE(std::filesystem::exists(session_file()));
}

TEST_F(ConfirmSuggestion, ALate401ForAnOldTokenKeepsTheNewerSession) {
  sign_in();
  write_session_file();
  // While the confirmation runs the session is refreshed: the old token dies.
  after_load = [this] {
    backend.with_tables([](auto& tables) {
      tables.access_tokens.erase("tok-1");
      tables.access_tokens["tok-2"] = {"u-1", "ada@example.com"};
    });
    ASSERT_TRUE(set_session(state, test::ada_session("tok-2")));
  };
  const auto id = mouse_suggestion();

  auto view = confirm(id);
  ASSERT_TRUE(view) << view.error();
  EXPECT_TRUE(view->saved_locally);  // the check failed with the old token
  // The 401 belonged to tok-1, so the newer tok-2 session and its file are kept.
  EXPECT_EQ(current_session(state).value_or(LiveSession{}).access_token, "tok-2");
  EXPECT_TRUE(std::filesystem::exists(session_file()));
}

}  // namespace
}  // namespace ambertide::app
