// Counting, reading, turning down and rechecking stored suggestions.
#include <gtest/gtest.h>

#include "app/session_slots.h"
#include "app/suggestion_lookup.h"
#include "command_fixture.h"
#include "poison.h"

namespace ambertide::app {
namespace {

using suggest::CandidateStatus;
using test::CommandTest;

// The fixture adds nothing to CommandTest. Tests run commands by name, comparing ok's result with
// JSON values and error's result with error texts.
class SuggestionCommands : public CommandTest {};

TEST_F(SuggestionCommands, CountIsABareNumberOfOpenSuggestions) {
  EXPECT_EQ(ok("suggestions_count"), 0);
  const std::int64_t first = ready_suggestion("046D:C52B");
  ready_suggestion("046D:C077");
  EXPECT_EQ(ok("suggestions_count"), 2);
  // Presented suggestions still count as open, so the count stays 2. The expired one drops out,
  // leaving 1.
  set_status(first, CandidateStatus::presented);
  EXPECT_EQ(ok("suggestions_count"), 2);
  set_status(first, CandidateStatus::expired);
  EXPECT_EQ(ok("suggestions_count"), 1);
}

TEST_F(SuggestionCommands, CountReportsAStoreThatCannotOpen) {
  std::filesystem::create_directories(dir / "appdata" / "Ambertide" / "observations.sqlite");
  // Only "could not" is checked; the rest of the message is not pinned here.
  EXPECT_NE(error("suggestions_count").find("could not"), std::string::npos);
}

TEST_F(SuggestionCommands, DetailCarriesTheEvidenceOldestFirst) {
  const std::int64_t id = ready_suggestion();
  const util::Json detail = ok("suggestion_detail", {{"id", id}});
  EXPECT_EQ(detail["id"], id);
  EXPECT_EQ(detail["detector"], "reconnect_cycles");
  EXPECT_EQ(detail["status"], "ready");
  EXPECT_TRUE(detail["resolution"].is_null());
  EXPECT_EQ(detail["suggested_seconds"], 300);
  // The evidence holds three disconnects and three connects, six signals in all, starting with a
  // disconnect and ordered by observed_at.
  EXPECT_EQ(detail["reasons"], (util::Json{"3 reconnect cycles"}));
  ASSERT_EQ(detail["evidence"].size(), 6u);
  EXPECT_EQ(detail["evidence"][0]["kind"], "device_disconnected");
  EXPECT_LT(detail["evidence"][0]["observed_at"].get<std::int64_t>(),
            detail["evidence"][5]["observed_at"].get<std::int64_t>());
  // The next id was never stored, so the lookup gives the not-found code.
  EXPECT_EQ(error("suggestion_detail", {{"id", id + 1}}), "SUGGESTION_NOT_FOUND");
}

TEST_F(SuggestionCommands, RejectingTwiceKeepsTheFirstResolution) {
  const std::int64_t id = ready_suggestion();
  const util::Json first = ok("reject_suggestion", {{"id", id}});
  EXPECT_EQ(first["id"], id);
  EXPECT_EQ(first["status"], "rejected");
  const suggest::Candidate rejected = stored_candidate(id);
  EXPECT_EQ(rejected.resolution, "user_no");
  ASSERT_TRUE(rejected.resolved_at);

  const util::Json second = ok("reject_suggestion", {{"id", id}});
  // The second call returns a view identical to the first.
  EXPECT_EQ(second, first);
  EXPECT_EQ(stored_candidate(id), rejected);  // nothing changed, not even the times

  // Dismissing a rejected suggestion leaves it rejected too.
  EXPECT_EQ(ok("dismiss_suggestion", {{"id", id}})["status"], "rejected");

  const auto counts = emitted("suggestions-changed");
  // Each of the three calls emits the open count, which is 0 after the first rejection.
  ASSERT_EQ(counts.size(), 3u);  // every call tells the page, also when nothing changed
  for (const auto& count : counts) EXPECT_EQ(count, (util::Json{{"open", 0}}));
  EXPECT_EQ(app.run_posted(), 3u);  // and the tray, through the main thread
}

TEST_F(SuggestionCommands, DismissingStoresLater) {
  const std::int64_t id = ready_suggestion("046D:C52B");
  ready_suggestion("046D:C077");
  set_status(id, CandidateStatus::presented);
  const util::Json view = ok("dismiss_suggestion", {{"id", id}});
  EXPECT_EQ(view["status"], "dismissed");
  // There is no session in this test, so no view asks for a device.
  EXPECT_EQ(view["needs_device"], false);  // signed out
  EXPECT_EQ(stored_candidate(id).status, CandidateStatus::dismissed);
  EXPECT_EQ(stored_candidate(id).resolution, "user_later");
  EXPECT_EQ(emitted("suggestions-changed"), (std::vector<util::Json>{{{"open", 1}}}));
}

TEST_F(SuggestionCommands, AConfirmedSuggestionStaysConfirmed) {
  const std::int64_t id = ready_suggestion();
  // The suggestion is confirmed with an event id but no upload time. A later reject returns it
  // unchanged, reported as saved locally, and leaves resolution unset.
  set_status(id, CandidateStatus::confirmed, {.event_id = "0b7e6c1a-3f0d-4c57-8f4e-5d8a9b2c1e00"});
  const util::Json view = ok("reject_suggestion", {{"id", id}});
  EXPECT_EQ(view["status"], "confirmed");
  EXPECT_EQ(view["saved_locally"], true);
  EXPECT_EQ(stored_candidate(id).resolution, std::nullopt);
}

TEST_F(SuggestionCommands, TurningDownAMissingSuggestionIsNotFound) {
  EXPECT_EQ(error("reject_suggestion", {{"id", 7}}), "SUGGESTION_NOT_FOUND");
  // Both a positive and a negative unknown id fail the same way, and a failed lookup emits no
  // change event.
  EXPECT_EQ(error("dismiss_suggestion", {{"id", -7}}), "SUGGESTION_NOT_FOUND");
  EXPECT_TRUE(emitted("suggestions-changed").empty());
}

TEST_F(SuggestionCommands, RecheckRunsTheRulesOverTheStoredHistory) {
  const std::int64_t now = store::now_ms();
  std::vector<store::Signal> signals;
  // Three reconnects an hour ago, long quiet since.
  for (int i = 0; i < 3; ++i) {
    // Disconnects fall at 60, 58 and 56 minutes ago and connects at 59, 57 and 55 minutes ago.
    // That makes six signals forming three cycles, which the recheck turns into a single new
    // suggestion.
    signals.push_back(
        signal_at(now - 60 * minute + 2 * i * minute, store::SignalKind::device_disconnected));
    signals.push_back(
        signal_at(now - 59 * minute + 2 * i * minute, store::SignalKind::device_connected));
  }
  record(signals);
  const util::Json result = ok("recheck_suggestions");
  EXPECT_EQ(result, (util::Json{{"checked", 6}, {"created", 1}, {"merged", 0}}));
  EXPECT_EQ(ok("suggestions_count"), 1);
  EXPECT_EQ(emitted("suggestions-changed"), (std::vector<util::Json>{{{"open", 1}}}));

  // The same history again stores nothing new.
  const util::Json again = ok("recheck_suggestions");
  // A rerun over the same signals creates nothing, and the open count stays at 1.
  EXPECT_EQ(again["created"], 0);
  EXPECT_EQ(ok("suggestions_count"), 1);
}

TEST_F(SuggestionCommands, TheViewByIdNeedsADeviceOnlyWhenSignedInAndUnlinked) {
  const std::int64_t id = ready_suggestion("046D:C52B");
  // needs_device is true only while signed in and while no scanned device with the same key is
  // linked to the account.
  EXPECT_FALSE(suggestion_view_by_id(state, id)->needs_device);  // signed out

  ASSERT_TRUE(set_session(state, LiveSession{"access", "refresh", "user-1", "u@mail.example"}));
  // The scan cache was never filled, so the key counts as unlinked.
  EXPECT_TRUE(suggestion_view_by_id(state, id)->needs_device);  // empty scan cache

  discovery::ScannedDevice linked;
  linked.key = "046D:C52B";
  linked.state = discovery::DeviceAddState::added_matched;
  linked.linked_device_id = "d-1";
  // A scanned device with the same key in the added_matched state, with a linked id, clears the
  // need.
  ASSERT_TRUE(state.scanned_devices.with([&](auto& list) { list = {linked}; }));
  EXPECT_FALSE(suggestion_view_by_id(state, id)->needs_device);

  test::poison(state.session);  // counts as signed out
  EXPECT_FALSE(suggestion_view_by_id(state, id)->needs_device);
  EXPECT_EQ(suggestion_view_by_id(state, id + 100).error(), "SUGGESTION_NOT_FOUND");
}

}  // namespace
}  // namespace ambertide::app
