/*
 * Tests suggestion_view, which maps a stored candidate plus a needs_device flag to the page's view
 * without any store or session. It covers rounding seconds to minutes and when a confirmation
 * counts as saved locally. It also covers the name and category fallbacks and how the flag and
 * event id pass through. Each case starts from the same candidate() and changes only the fields
 * under test.
 */
#include "app/suggestion_view.h"

#include <gtest/gtest.h>

#include <limits>

namespace ambertide::app {
namespace {

using suggest::CandidateStatus;

// This baseline candidate is ready, with 600 suggested seconds and no user values.
suggest::Candidate candidate() {
  suggest::Candidate c;
  c.id = 9;
  c.device_key = "046D:C52B";
  c.device_name = "Receiver";
  c.suggested_seconds = 600;
  return c;
}

TEST(SuggestionView, SuggestedMinutes) {
  constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t suggested_seconds;
    std::optional<std::int64_t> user_seconds;
    std::int64_t minutes;
  } cases[] = {
      {61, {}, 2},
      {60, {}, 1},
      {0, {}, 1},
      {-30, {}, 1},
      {600, 300, 5},
      {600, 301, 6},
      {600, 0, 1},
      {600, -120, 1},
      {1, 86'400, 1440},
      {i64_min, {}, 1},
      {0, i64_max, i64_max / 60},
  };
  // user_seconds replaces suggested_seconds whenever it is set, even at 0. Seconds round up to
  // whole minutes: 61 gives 2, 301 gives 6 and 86 400 gives 1440. Zero and negative values give at
  // least 1. At the largest int64 the result is i64_max / 60, not rounded up.
  for (const auto& c : cases) {
    auto cand = candidate();
    cand.suggested_seconds = c.suggested_seconds;
    cand.user_seconds = c.user_seconds;
    EXPECT_EQ(suggestion_view(cand, false).suggested_minutes, c.minutes)
        << c.suggested_seconds << " / " << c.user_seconds.value_or(-1);
  }
}

TEST(SuggestionView, SavedLocallyOnlyWhenConfirmedAndNotUploaded) {
  struct Case {
    CandidateStatus status;
    std::optional<std::int64_t> uploaded_at;
    bool saved_locally;
  } cases[] = {
      {CandidateStatus::confirmed, {}, true}, {CandidateStatus::confirmed_edited, {}, true},
      {CandidateStatus::confirmed, 1, false}, {CandidateStatus::confirmed_edited, 1, false},
      {CandidateStatus::ready, {}, false},    {CandidateStatus::presented, {}, false},
      {CandidateStatus::rejected, {}, false}, {CandidateStatus::suppressed, {}, false},
  };
  // Only confirmed and confirmed_edited without uploaded_at count as saved locally, and the status
  // itself passes through unchanged.
  for (const auto& c : cases) {
    auto cand = candidate();
    cand.status = c.status;
    cand.uploaded_at = c.uploaded_at;
    const auto view = suggestion_view(cand, false);
    EXPECT_EQ(view.saved_locally, c.saved_locally) << suggest::candidate_status_name(c.status);
    EXPECT_EQ(view.status, c.status);
  }
}

TEST(SuggestionView, NamesCategoriesAndPassedValues) {
  auto cand = candidate();
  cand.device_name.reset();
  // A missing name becomes "A device", but an empty name is kept as it is.
  EXPECT_EQ(suggestion_view(cand, false).device_name, "A device");
  cand.device_name = "";
  EXPECT_EQ(suggestion_view(cand, false).device_name, "");

  EXPECT_EQ(suggestion_view(cand, false).suggested_category, std::nullopt);
  cand.suggested_category = "connectivity";
  EXPECT_EQ(suggestion_view(cand, false).suggested_category, "connectivity");
  cand.user_category = "hardware_setup";
  // A user category takes precedence over the suggested one.
  EXPECT_EQ(suggestion_view(cand, false).suggested_category, "hardware_setup");

  EXPECT_TRUE(suggestion_view(cand, true).needs_device);
  EXPECT_FALSE(suggestion_view(cand, false).needs_device);
  cand.event_id = "e-1";
  EXPECT_EQ(suggestion_view(cand, false).event_id, "e-1");
}

}  // namespace
}  // namespace ambertide::app
