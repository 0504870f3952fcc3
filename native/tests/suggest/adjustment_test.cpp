/*
 * Tests the adjustment a user makes to a suggestion: validation and the order of its error codes,
 * emptiness, strict JSON decoding, rounding seconds up to whole minutes, and the effective values
 * that prefer the user's choice over the suggestion. FakeCandidate shows that the effective_*
 * helpers accept any type with the candidate's member names.
 */
#include "suggest/adjustment.h"

#include <gtest/gtest.h>

#include <limits>

namespace ambertide::suggest {
namespace {

constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();

// Fields are minutes, category and outcome. Minutes must be between 1 and 1440. Outcome must be
// one of the exact lowercase words. Accepted categories here use lowercase letters, digits and
// underscores, 40 bytes at most. When several fields are bad, the code reported follows the check
// order minutes, outcome, category, so {5, "bad-category", "Fixed"} reports the outcome.
TEST(ValidateAdjustment, CodesInCheckOrder) {
  struct Case {
    Adjustment adjustment;
    const char* code;  // nullptr: valid
  } cases[] = {
      {{}, nullptr},
      {{1, "hardware_setup_2", "not_fixed"}, nullptr},
      {{1440, std::string(40, 'a'), "fixed"}, nullptr},
      {{std::nullopt, std::nullopt, "unknown"}, nullptr},
      {{0, {}, {}}, "ADJUST_MINUTES_TOO_SMALL"},
      {{i64_min, {}, {}}, "ADJUST_MINUTES_TOO_SMALL"},
      {{1441, {}, "solved"}, "ADJUST_MINUTES_TOO_LARGE"},
      {{i64_max, {}, {}}, "ADJUST_MINUTES_TOO_LARGE"},
      {{5, "bad-category", "Fixed"}, "ADJUST_OUTCOME_INVALID"},
      {{{}, {}, ""}, "ADJUST_OUTCOME_INVALID"},
      {{{}, {}, "fixed "}, "ADJUST_OUTCOME_INVALID"},
      {{{}, "bad-category", {}}, "ADJUST_CATEGORY_INVALID"},
      {{{}, "", {}}, "ADJUST_CATEGORY_INVALID"},
      {{{}, std::string(41, 'a'), {}}, "ADJUST_CATEGORY_INVALID"},
      {{{}, "caf\xC3\xA9", {}}, "ADJUST_CATEGORY_INVALID"},
      {{{}, "two words", {}}, "ADJUST_CATEGORY_INVALID"},
  };
  for (const auto& c : cases) {
    const auto status = validate_adjustment(c.adjustment);
    if (c.code == nullptr) {
      EXPECT_TRUE(status) << status.error();
    } else {
      ASSERT_FALSE(status) << c.code;
      EXPECT_EQ(status.error(), c.code);
    }
  }
}

TEST(IsEmptyAdjustment, OnlyWhenNothingIsSet) {
  EXPECT_TRUE(is_empty_adjustment({}));
  // An empty string, or zero minutes, still counts as set; only all three absent is empty.
  EXPECT_FALSE(is_empty_adjustment({std::nullopt, "", std::nullopt}));
  EXPECT_FALSE(is_empty_adjustment({0, {}, {}}));
}

TEST(DecodeAdjustment, Fields) {
  // Both an empty object and explicit nulls decode to an empty adjustment.
  EXPECT_EQ(decode_adjustment("{}").value(), Adjustment{});
  EXPECT_EQ(decode_adjustment(R"({"minutes":null,"category":null,"outcome":null})").value(),
            Adjustment{});
  // Unknown keys such as "x" are ignored whatever their type.
  EXPECT_EQ(
      decode_adjustment(R"({"minutes":30,"category":"setup","outcome":"fixed","x":[1]})").value(),
      (Adjustment{30, "setup", "fixed"}));
  // Range is the validator's job, not the reader's.
  EXPECT_EQ(decode_adjustment(R"({"minutes":-9223372036854775808})").value().minutes, i64_min);
  // Both int64 extremes decode; the validator rejects them later.
  EXPECT_EQ(decode_adjustment(R"({"minutes":9223372036854775807})").value().minutes, i64_max);
  EXPECT_EQ(decode_adjustment(R"({"outcome":"whatever"})").value().outcome, "whatever");
}

TEST(DecodeAdjustment, Errors) {
  // Minutes must be an integer token that fits int64, so 5.0 and 2^63 fail. Any duplicate key
  // fails, even with equal values, under an unknown key or under the empty key. Non-object roots
  // and truncated text fail too.
  for (const char* bad : {
           R"({"minutes":1.5})",
           R"({"minutes":5.0})",
           R"({"minutes":"5"})",
           R"({"minutes":9223372036854775808})",
           R"({"minutes":true})",
           R"({"category":5})",
           R"({"outcome":["fixed"]})",
           R"({"minutes":5,"minutes":5})",
           R"({"outcome":"fixed","x":1,"x":2})",
           R"({"":1,"":2})",
           "[]",
           "null",
           "\"fixed\"",
           "{",
       }) {
    EXPECT_FALSE(decode_adjustment(bad)) << bad;
  }
  // The error names the field at fault.
  EXPECT_NE(decode_adjustment(R"({"minutes":5,"minutes":6})").error().find("minutes"),
            std::string::npos);
  EXPECT_NE(decode_adjustment(R"({"minutes":1.5})").error().find("minutes"), std::string::npos);
}

TEST(RoundUpToMinutes, Table) {
  // Rounds up to the next multiple of 60 with a floor of 60: 61 gives 120, 1801 gives 1860, and
  // zero or negative input gives 60. i64_max stays i64_max, since rounding it up would overflow.
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 60},      {1, 60},  {60, 60},      {61, 120},          {1800, 1800},
      {1801, 1860}, {-5, 60}, {i64_min, 60}, {i64_max, i64_max},  // saturates rather than
                                                                  // overflowing
  };
  for (const auto& [seconds, rounded] : cases) {
    EXPECT_EQ(round_up_to_minutes(seconds), rounded) << seconds;
  }
}

// A plain struct with the candidate's member names is enough for the effective_* helpers.
struct FakeCandidate {
  std::int64_t suggested_seconds = 0;
  std::optional<std::string> suggested_category;
  std::optional<std::int64_t> user_seconds;
  std::optional<std::string> user_category;
  std::optional<std::string> user_outcome;
};

TEST(EffectiveValues, UserValuesFirst) {
  FakeCandidate c;
  c.suggested_seconds = 61;
  // Without user values, 61 suggested seconds round up to 120, a missing suggested category falls
  // back to "other" and a missing outcome reads "unknown".
  EXPECT_EQ(effective_seconds(c), 120);
  EXPECT_EQ(effective_category(c), "other");
  EXPECT_EQ(candidate_user_outcome(c), "unknown");
  c.suggested_category = "connectivity";
  EXPECT_EQ(effective_category(c), "connectivity");
  c.user_seconds = 95;  // taken as it is, not rounded
  c.user_category = "setup";
  c.user_outcome = "not_fixed";
  EXPECT_EQ(effective_seconds(c), 95);
  EXPECT_EQ(effective_category(c), "setup");
  EXPECT_EQ(candidate_user_outcome(c), "not_fixed");
  // The two-argument form rounds the suggestion when no user value is given, so -1 becomes the
  // 60-second floor.
  EXPECT_EQ(effective_seconds(std::nullopt, -1), 60);
}

}  // namespace
}  // namespace ambertide::suggest
