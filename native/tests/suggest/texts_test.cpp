/*
 * Checks the exact wording of the suggestion texts. It covers count phrases, one fixed title per
 * detector, exact parsing of detector and tier names, and whole description sentences built from
 * event counts and a span of time. Each description case uses a fixed start of 1,000,000 ms and
 * ends at that start plus the case's length, so only the length decides the sentence.
 */
#include "suggest/texts.h"

#include <gtest/gtest.h>

#include <limits>

namespace ambertide::suggest {
namespace {

// Only a count of exactly 1 is singular; zero is plural. The largest uint64 is expected in full
// digits, with no separators.
TEST(CountPhrase, SingularOnlyForOne) {
  EXPECT_EQ(count_phrase(1, "reconnect"), "1 reconnect");
  EXPECT_EQ(count_phrase(2, "configuration change"), "2 configuration changes");
  EXPECT_EQ(count_phrase(0, "disconnect"), "0 disconnects");
  EXPECT_EQ(count_phrase(std::numeric_limits<std::uint64_t>::max(), "x"),
            "18446744073709551615 xs");
}

TEST(DetectorTitle, PerDetector) {
  EXPECT_EQ(detector_title(Detector::reconnect_cycles), "Possible connection troubleshooting");
  EXPECT_EQ(detector_title(Detector::device_problem), "Possible device troubleshooting");
  EXPECT_EQ(detector_title(Detector::display_disruption), "Possible display troubleshooting");
}

// Every detector must come back from its own name. Parsing is exact: a different letter case, a
// trailing blank or the empty text all give none.
TEST(DetectorAndTierNames, ParseIsExact) {
  for (Detector d :
       {Detector::reconnect_cycles, Detector::device_problem, Detector::display_disruption}) {
    EXPECT_EQ(parse_detector(detector_name(d)), d);
  }
  EXPECT_EQ(parse_tier("strong"), Tier::strong);
  EXPECT_EQ(parse_tier("possible"), Tier::possible);
  EXPECT_EQ(parse_tier("Strong"), std::nullopt);
  EXPECT_EQ(parse_detector("device_problem "), std::nullopt);
  EXPECT_EQ(parse_detector(""), std::nullopt);
}

// Starts from a default Counts and sets only the listed members through pointers to members, so
// each case names just the counts it uses. A member listed twice keeps its last value.
Counts make_counts(std::initializer_list<std::pair<std::uint64_t Counts::*, std::uint64_t>> set) {
  Counts counts;
  for (const auto& [member, n] : set) counts.*member = n;
  return counts;
}

TEST(SuggestionDescription, GoldenSentences) {
  const Counts three_cycles =
      make_counts({{&Counts::disconnects, 3}, {&Counts::connects, 3}, {&Counts::cycles, 3}});
  // The spans are expected to round up to whole minutes: 720,000 and 660,001 ms both give 12, and
  // 60,001 gives 2. Any span up to 60,000 ms, a negative one included, reads "within a minute".
  struct Case {
    Counts counts;
    Detector detector;
    std::int64_t length;
    // The device cases expect driver errors alone to be called driver problems, while one device
    // error plus two driver errors reads as 3 device problems. Display returns with no other
    // display count are expected to give the general "repeated changes".
    const char* sentence;
  } cases[] = {
      {three_cycles, Detector::reconnect_cycles, 720'000,
       "Ambertide noticed 3 disconnects and 3 reconnects over 12 minutes."},
      {three_cycles, Detector::reconnect_cycles, 660'001,
       "Ambertide noticed 3 disconnects and 3 reconnects over 12 minutes."},
      {three_cycles, Detector::reconnect_cycles, 60'000,
       "Ambertide noticed 3 disconnects and 3 reconnects within a minute."},
      {three_cycles, Detector::reconnect_cycles, 60'001,
       "Ambertide noticed 3 disconnects and 3 reconnects over 2 minutes."},
      {three_cycles, Detector::reconnect_cycles, -5'000,
       "Ambertide noticed 3 disconnects and 3 reconnects within a minute."},
      {Counts{}, Detector::reconnect_cycles, 0,
       "Ambertide noticed 0 disconnects and 0 reconnects within a minute."},
      {make_counts({{&Counts::driver_errors, 1}, {&Counts::cycles, 1}}), Detector::device_problem,
       0, "Ambertide noticed 1 driver problem and 1 reconnect within a minute."},
      {make_counts({{&Counts::device_errors, 1}, {&Counts::driver_errors, 2}}),
       Detector::device_problem, 0, "Ambertide noticed 3 device problems within a minute."},
      {Counts{}, Detector::device_problem, 0,
       "Ambertide noticed 0 device problems within a minute."},
      {make_counts({{&Counts::display_disconnects, 2},
                    {&Counts::display_connects, 2},
                    {&Counts::display_changes, 1}}),
       Detector::display_disruption, 300'000,
       "Ambertide noticed 2 disconnects, 2 reconnects and 1 configuration change over 5 "
       "minutes."},
      {make_counts({{&Counts::display_connects, 1}, {&Counts::display_changes, 4}}),
       Detector::display_disruption, 0,
       "Ambertide noticed 1 reconnect and 4 configuration changes within a minute."},
      {make_counts({{&Counts::display_returns, 3}}), Detector::display_disruption, 0,
       "Ambertide noticed repeated changes within a minute."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suggestion_description(c.counts, c.detector, 1'000'000, 1'000'000 + c.length),
              c.sentence);
  }
  // The span from the int64 minimum to its maximum does not fit in int64. The expected
  // 153722867280913 is the int64 maximum, 9,223,372,036,854,775,807 ms, divided by 60,000 and
  // rounded up, so the span must saturate rather than wrap.
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(suggestion_description(three_cycles, Detector::reconnect_cycles, min, max),
            "Ambertide noticed 3 disconnects and 3 reconnects over 153722867280913 minutes.");
}

}  // namespace
}  // namespace ambertide::suggest
