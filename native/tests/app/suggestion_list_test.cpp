/*
 * Tests list_suggestions through SuggestionAccountFixture, which keeps suggestions in a temporary
 * database and passes load_inventory, a counted load from the fake backend. Listing marks ready
 * suggestions as presented once. Open suggestions come first, then locally confirmed ones, each
 * ordered newest window first. needs_device is decided from the cached scan list, which is loaded
 * only when signed in and the list is empty or unreadable. A store that cannot open fails the
 * whole call.
 */
#include "app/suggestion_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "poison.h"
#include "suggestion_account_fixture.h"

namespace ambertide::app {
namespace {

using suggest::CandidateStatus;
using test::SuggestionAccountFixture;
using test::march_first_10h;
using test::minute_ms;
using test::mouse_key;
using test::webcam_key;

constexpr std::int64_t hour_ms = 60 * minute_ms;

class SuggestionList : public SuggestionAccountFixture {
 protected:
  // Passing the fixture's load_inventory lets the loads counter and the backend request log show
  // whether the listing fetched the device inventory.
  util::Result<std::vector<SuggestionView>> list() {
    return list_suggestions(state, load_inventory);
  }

  static std::vector<std::int64_t> ids_of(const std::vector<SuggestionView>& views) {
    std::vector<std::int64_t> ids;
    for (const auto& v : views) ids.push_back(v.id);
    return ids;
  }
};

TEST_F(SuggestionList, ListingPresentsReadySuggestionsOnce) {
  const auto older = add_suggestion(mouse_key, march_first_10h, march_first_10h + 12 * minute_ms);
  const auto newer = add_suggestion(mouse_key, march_first_10h + hour_ms,
                                    march_first_10h + hour_ms + 12 * minute_ms);

  auto first = list();
  ASSERT_TRUE(first) << first.error();
  // The window one hour later comes first. Listing moves both suggestions from ready to presented.
  EXPECT_EQ(ids_of(*first), (std::vector<std::int64_t>{newer, older}));
  for (const auto& v : *first) EXPECT_EQ(v.status, CandidateStatus::presented);
  const auto presented_at = stored(older).presented_at;
  ASSERT_TRUE(presented_at);
  EXPECT_EQ(stored(older).status, CandidateStatus::presented);

  auto second = list();
  ASSERT_TRUE(second) << second.error();
  // The second listing finds them already presented, so presented_at keeps its first value and
  // nothing is emitted.
  EXPECT_EQ(stored(older).presented_at, presented_at);  // nothing marked again
  EXPECT_TRUE(app.emitted().empty());
}

TEST_F(SuggestionList, WaitingConfirmationsFollowNewestWindowFirst) {
  const auto open = add_suggestion(mouse_key, march_first_10h, march_first_10h + 12 * minute_ms);
  // Resolved in the opposite order of their windows: the store lists the oldest
  // resolution first, the page gets the newest window first.
  const auto early = add_suggestion(mouse_key, march_first_10h + 2 * hour_ms,
                                    march_first_10h + 2 * hour_ms + 12 * minute_ms);
  const auto late = add_suggestion(mouse_key, march_first_10h + 4 * hour_ms,
                                   march_first_10h + 4 * hour_ms + 12 * minute_ms);
  confirm_locally(late, "e-late", march_first_10h + 5 * hour_ms);
  confirm_locally(early, "e-early", march_first_10h + 6 * hour_ms);

  auto views = list();
  ASSERT_TRUE(views) << views.error();
  // The open suggestion leads although its window is the oldest. Then come the confirmed ones, the
  // window at +4h before the one at +2h, whatever their resolution times of +5h and +6h.
  EXPECT_EQ(ids_of(*views), (std::vector<std::int64_t>{open, late, early}));
  EXPECT_FALSE((*views)[0].saved_locally);
  EXPECT_TRUE((*views)[1].saved_locally);
  EXPECT_EQ((*views)[2].event_id, "e-early");
}

TEST_F(SuggestionList, SignedOutNoViewNeedsADeviceAndNothingIsLoaded) {
  add_suggestion(webcam_key, march_first_10h, march_first_10h + 12 * minute_ms);

  auto views = list();
  ASSERT_TRUE(views) << views.error();
  ASSERT_EQ(views->size(), 1u);
  EXPECT_FALSE(views->front().needs_device);
  // Signed out, the scan list is neither loaded nor consulted, so the fake backend sees no
  // request.
  EXPECT_EQ(loads, 0);
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(SuggestionList, SignedInAnEmptyScanListIsLoadedOnceToTellWhichDevicesAreMissing) {
  sign_in();
  const auto cam = add_suggestion(webcam_key, march_first_10h, march_first_10h + 12 * minute_ms);
  const auto mouse = add_suggestion(mouse_key, march_first_10h + hour_ms,
                                    march_first_10h + hour_ms + 12 * minute_ms);

  auto views = list();
  ASSERT_TRUE(views) << views.error();
  // The mouse key matches the nickname of a device on the account, so it loads as added_matched
  // and needs nothing. The webcam key has no such device, so it needs one.
  EXPECT_EQ(ids_of(*views), (std::vector<std::int64_t>{mouse, cam}));
  EXPECT_FALSE((*views)[0].needs_device);
  EXPECT_TRUE((*views)[1].needs_device);
  EXPECT_EQ(loads, 1);

  ASSERT_TRUE(list());
  // The first load filled the scan list, so a second listing uses the cache.
  EXPECT_EQ(loads, 1);  // the scan list is filled now
}

TEST_F(SuggestionList, AFailedLoadOrAPoisonedScanListMeansEveryDeviceIsNeeded) {
  sign_in();
  add_suggestion(mouse_key, march_first_10h, march_first_10h + 12 * minute_ms);
  // The first backend request answers 500, so the load fails. With no scan list, the mouse
  // suggestion needs a device.
  backend.answer_request(0, ambertide::test::CannedAnswer::json(500, R"({"message":"down"})"));

  auto views = list();
  ASSERT_TRUE(views) << views.error();
  EXPECT_TRUE(views->front().needs_device);

  test::poison(state.scanned_devices);
  views = list();
  ASSERT_TRUE(views) << views.error();
  EXPECT_TRUE(views->front().needs_device);
  // One load comes from the failed attempt and one from the poisoned list, which triggered a fresh
  // load.
  EXPECT_EQ(loads, 2);  // a poisoned list counts as empty
}

TEST_F(SuggestionList, AStoreThatCannotBeOpenedIsTheError) {
  std::filesystem::create_directories(dir / "appdata" / "Ambertide" / "observations.sqlite");
  // Creating a folder at the database path makes the store unopenable, and the listing then
  // returns an error instead of an empty list.
  EXPECT_FALSE(list());
}

}  // namespace
}  // namespace ambertide::app
