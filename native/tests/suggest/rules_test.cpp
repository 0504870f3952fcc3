/*
 * Unit tests for build_candidate and its helper functions on in-memory clusters built with
 * signal_builder.h, with no store involved. Each test composes a Cluster from (time, kind) events,
 * sometimes with display mode changes, and checks the detector, tier, category, counts, reasons
 * and suggested window that the rules give. Limits are usually tested as a pair of cases one
 * millisecond apart, so inclusive bounds show up. All times are milliseconds.
 */
#include "suggest/rules.h"

#include <gtest/gtest.h>

#include "signal_builder.h"

namespace ambertide::suggest {
namespace {

using namespace ambertide::suggest::testing;
using nlohmann::json;
using Strings = std::vector<std::string>;

constexpr auto disconnect = SignalKind::device_disconnected;
constexpr auto connect = SignalKind::device_connected;
constexpr auto device_error = SignalKind::device_error;
constexpr auto driver_error = SignalKind::driver_error;
constexpr auto display_gone = SignalKind::display_disconnected;
constexpr auto display_back = SignalKind::display_connected;

// Appended events come after the given ones in list order, so cluster_of gives them the highest
// ids whatever their times.
Events with(Events events, std::initializer_list<std::pair<std::int64_t, SignalKind>> more) {
  events.insert(events.end(), more.begin(), more.end());
  return events;
}

// The detail object of a display mode change: width, height and refresh rate.
json mode(int width, int height, int hz) {
  return {{"width", width}, {"height", height}, {"refresh_hz", hz}};
}

// A display cluster: display pairs plus configuration changes with the given details.
Cluster display_cluster(const Events& events, std::vector<std::pair<std::int64_t, json>> changes) {
  // The events share this monitor key with mode_change's default key, so every member belongs to
  // one device.
  Cluster c = cluster_of(events, "MONITOR\\DEL4321#0123456789ab");
  // Mode changes take ids after the event members, counting on from their number.
  std::int64_t id = static_cast<std::int64_t>(c.members.size());
  for (auto& [at, detail] : changes) c.members.push_back(mode_change(++id, at, detail));
  return c;
}

TEST(ReconnectCycles, ThreePairsWithinFifteenMinutesInclusive) {
  // The pairs span 0 to 900 000 ms, exactly 15 minutes, and match with a suggestion of 900 s; the
  // next case ends at 900 001 ms and does not match.
  const auto matched =
      build_candidate(cluster_of(reconnects({{0, 100}, {300'000, 300'100}, {899'900, 900'000}})));
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->detector, Detector::reconnect_cycles);
  EXPECT_EQ(matched->tier, Tier::possible);
  EXPECT_EQ(matched->suggested_category, "connectivity");
  EXPECT_EQ(matched->counts.cycles, 3u);
  EXPECT_EQ(matched->suggested_seconds, 900);

  EXPECT_FALSE(
      build_candidate(cluster_of(reconnects({{0, 100}, {300'000, 300'100}, {899'900, 900'001}}))));
}

// Three pairs fall within 210 ms and the fourth comes about 16 minutes later; four cycles make the
// match strong.
TEST(ReconnectCycles, FourCyclesAreStrongWithOneTriple) {
  const auto matched = build_candidate(
      cluster_of(reconnects({{0, 10}, {100, 110}, {200, 210}, {1'000'000, 1'000'010}})));
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->detector, Detector::reconnect_cycles);
  EXPECT_EQ(matched->tier, Tier::strong);
}

TEST(ReconnectCycles, ConnectsPairWithTheOldestWaitingDisconnect) {
  // First in, first out: (0,20), (10,30), (40,900010) spans 900 010 ms. Pairing the
  // newest disconnect first would make it 900 000 and match.
  EXPECT_FALSE(build_candidate(cluster_of({{0, disconnect},
                                           {10, disconnect},
                                           {20, connect},
                                           {30, connect},
                                           {40, disconnect},
                                           {900'010, connect}})));

  // Connects before any disconnect form no pair.
  const auto problem = build_candidate(cluster_of({{0, device_error},
                                                   {1, connect},
                                                   {2, connect},
                                                   {3, disconnect},
                                                   {4, disconnect},
                                                   {5, connect},
                                                   {6, connect}}));
  // The two leading connects stay unpaired, so 4 connects and 2 disconnects give only 2 cycles; a
  // candidate still forms.
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->counts.connects, 4u);
  EXPECT_EQ(problem->counts.disconnects, 2u);
  EXPECT_EQ(problem->counts.cycles, 2u);
}

TEST(DeviceProblem, ErrorMustComeAtOrBeforeADisconnect) {
  const Events pairs = reconnects({{0, 10}, {20, 30}, {40, 50}});
  // An error at 41 ms follows the last disconnect at 40 ms, so only the reconnect rule matches.
  const auto late = build_candidate(cluster_of(with(pairs, {{41, device_error}})));
  ASSERT_TRUE(late);
  EXPECT_EQ(late->detector, Detector::reconnect_cycles);

  // An error in the same millisecond as a disconnect makes it a device problem. The window from 0
  // to 50 ms rounds down to 0 seconds.
  const auto same_ms = build_candidate(cluster_of(with(pairs, {{40, device_error}})));
  ASSERT_TRUE(same_ms);
  EXPECT_EQ(same_ms->detector, Detector::device_problem);
  EXPECT_EQ(same_ms->tier, Tier::strong);
  EXPECT_EQ(same_ms->suggested_category, "drivers_software");
  EXPECT_EQ(same_ms->reasons, (Strings{"exact_device", "reconnect_cycles:3", "problem_reported",
                                       "window_seconds:0", "tier:strong"}));
}

// A single pair with one error is possible; two errors of either kind, or one driver error with
// two pairs, is strong.
TEST(DeviceProblem, Tiers) {
  struct Case {
    Events events;
    Tier tier;
  } cases[] = {
      {{{1'000, disconnect}, {1'000, device_error}, {2'000, connect}}, Tier::possible},
      {{{0, device_error}, {1, driver_error}, {2, disconnect}, {3, connect}}, Tier::strong},
      {{{0, driver_error}, {2, disconnect}, {3, connect}, {4, disconnect}, {5, connect}},
       Tier::strong},
  };
  for (const auto& c : cases) {
    const auto matched = build_candidate(cluster_of(c.events));
    ASSERT_TRUE(matched);
    EXPECT_EQ(matched->detector, Detector::device_problem);
    EXPECT_EQ(matched->tier, c.tier);
  }
  // Errors without any reconnect pair match nothing.
  EXPECT_FALSE(build_candidate(cluster_of({{0, device_error}, {1, driver_error}, {2, connect}})));
}

TEST(DisplayDisruption, TwoPairsWithinTenMinutesInclusive) {
  // Two pairs from 0 to 600 000 ms, exactly ten minutes, match; ending at 600 001 ms does not.
  const auto matched = build_candidate(display_cluster({{0, display_gone},
                                                        {100'000, display_back},
                                                        {200'000, display_gone},
                                                        {600'000, display_back}},
                                                       {}));
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->detector, Detector::display_disruption);
  EXPECT_EQ(matched->suggested_category, "connectivity");
  EXPECT_EQ(matched->tier, Tier::possible);
  EXPECT_EQ(matched->counts.display_cycles, 2u);

  EXPECT_FALSE(build_candidate(display_cluster({{0, display_gone},
                                                {100'000, display_back},
                                                {200'000, display_gone},
                                                {600'001, display_back}},
                                               {})));
}

TEST(DisplayDisruption, AnyDeviceSignalRulesItOut) {
  // A single device connect among the display pairs gives no match at all.
  EXPECT_FALSE(build_candidate(display_cluster({{0, display_gone},
                                                {10, display_back},
                                                {20, display_gone},
                                                {30, display_back},
                                                {40, connect}},
                                               {})));
}

TEST(DisplayDisruption, ThreeModeChangesWithinTenMinutes) {
  // Three mode changes from 0 to 600 000 ms match with category "setup"; stretching the last one
  // by 1 ms does not.
  const auto matched = build_candidate(display_cluster({}, {{0, mode(1920, 1080, 60)},
                                                            {300'000, mode(2560, 1440, 60)},
                                                            {600'000, mode(2560, 1440, 144)}}));
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->suggested_category, "setup");
  EXPECT_EQ(matched->counts.display_changes, 3u);

  EXPECT_FALSE(build_candidate(display_cluster({}, {{0, mode(1920, 1080, 60)},
                                                    {300'000, mode(2560, 1440, 60)},
                                                    {600'001, mode(2560, 1440, 144)}})));
}

TEST(DisplayDisruption, ReturnsToAKnownModeAreNotChanges) {
  // The first change records 1920x1080 at 60 Hz as its previous mode, so a later change to that
  // mode counts as a return, not a change.
  json first = mode(2560, 1440, 60);
  first.update(
      json{{"previous_width", 1920}, {"previous_height", 1080}, {"previous_refresh_hz", 60}});
  json same_as_previous = mode(1280, 720, 60);
  same_as_previous.update(
      json{{"previous_width", 1280}, {"previous_height", 720}, {"previous_refresh_hz", 60}});
  const auto matched = build_candidate(display_cluster(
      {{0, display_gone}, {1'000, display_back}},
      {{10'000, first},
       {20'000, mode(1920, 1080, 60)},  // the mode before the first change: a return
       {30'000, same_as_previous},      // equals its own previous mode: a return
       {40'000, json{{"width", 1920.0}, {"height", 1080}}},  // a fraction is no part
       {50'000, json{{"connector", "HDMI"}}}}));             // no mode at all: a change
  ASSERT_TRUE(matched);
  // The changes counted are the first, the fractional-width one and the connector-only one; the
  // two returns are excluded. The window runs 0 to 50 000 ms, giving 50 seconds.
  EXPECT_EQ(matched->counts.display_changes, 3u);
  EXPECT_EQ(matched->counts.display_returns, 2u);
  EXPECT_EQ(matched->counts.display_cycles, 1u);
  EXPECT_EQ(matched->suggested_category, "setup");
  EXPECT_EQ(matched->tier, Tier::possible);
  EXPECT_EQ(matched->reasons,
            (Strings{"exact_device", "display_cycles:1", "display_changes:3",
                     "display_returns_excluded:2", "window_seconds:50", "tier:possible"}));
}

TEST(DisplayDisruption, OnePairAndTwoChangesMatchStrongNeedsTwoOfEach) {
  // One pair with two changes matches only as possible.
  const auto one_pair = build_candidate(
      display_cluster({{0, display_gone}, {10'000, display_back}},
                      {{20'000, mode(1920, 1080, 60)}, {30'000, mode(1280, 720, 60)}}));
  ASSERT_TRUE(one_pair);
  EXPECT_EQ(one_pair->tier, Tier::possible);

  // Two pairs with two changes make it strong.
  const auto strong = build_candidate(display_cluster(
      {{0, display_gone}, {10'000, display_back}, {15'000, display_gone}, {16'000, display_back}},
      {{20'000, mode(1920, 1080, 60)}, {30'000, mode(1280, 720, 60)}}));
  ASSERT_TRUE(strong);
  EXPECT_EQ(strong->tier, Tier::strong);
  EXPECT_EQ(strong->suggested_category, "connectivity");  // changes not above cycles
}

TEST(BuildCandidate, FieldsFromTheCluster) {
  // Times 5 000 to 9 000 ms give window_seconds:4.
  Cluster c = cluster_of(reconnects({{5'000, 6'000}, {7'000, 8'000}, {9'000, 9'000}}));
  c.device_name = "USB Receiver";
  c.category = "mouse";
  c.excluded_after_start = 2;
  // One member matched only by model makes the reason single_model_match instead of exact_device.
  c.members[4].association = Association::model;
  std::swap(c.members[0], c.members[5]);  // joining order is not id order
  c.members.push_back(c.members[1]);      // a repeated id
  const auto matched = build_candidate(c);
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->device_key, default_key);
  EXPECT_EQ(matched->device_name, "USB Receiver");
  EXPECT_EQ(matched->device_category, "mouse");
  EXPECT_EQ(matched->window_start, 5'000);
  EXPECT_EQ(matched->window_end, 9'000);
  // Signal ids come out sorted and without repeats despite the swap and the duplicate member.
  EXPECT_EQ(matched->signal_ids, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(matched->reasons,
            (Strings{"single_model_match", "reconnect_cycles:3", "window_seconds:4",
                     "after_start_excluded:2", "tier:possible"}));
  // An empty cluster builds no candidate.
  EXPECT_FALSE(build_candidate(Cluster{}));
}

TEST(BuildCandidate, OneInstantCluster) {
  // With every signal at 7 ms the window is zero long, and the suggestion is still the 60-second
  // minimum.
  const auto matched = build_candidate(cluster_of(reconnects({{7, 7}, {7, 7}, {7, 7}})));
  ASSERT_TRUE(matched);
  EXPECT_EQ(matched->suggested_seconds, 60);
  EXPECT_EQ(matched->counts.cycles, 3u);
  EXPECT_EQ(matched->reasons[2], "window_seconds:0");
}

TEST(SuggestedSeconds, ClampedAndCapped) {
  struct Case {
    std::int64_t length;
    std::int64_t seconds;
    bool capped;
  } cases[] = {
      {-5'000, 60, false}, {0, 60, false},           {59'999, 60, false},
      {61'999, 61, false}, {1'800'999, 1800, false}, {1'801'000, 1800, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suggested_seconds_for_window(1'000'000, 1'000'000 + c.length), c.seconds) << c.length;
    EXPECT_EQ(is_capped_window(1'000'000, 1'000'000 + c.length), c.capped) << c.length;
  }
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  // The widest int64 window still gives 1800, and a reversed window gives 0 seconds.
  EXPECT_EQ(suggested_seconds_for_window(min, max), 1800);
  EXPECT_EQ(window_seconds(max, min), 0);
}

TEST(CandidateReasons, EveryItemInOrder) {
  Counts counts;
  counts.cycles = 2;
  counts.device_errors = 1;
  counts.driver_errors = 3;
  counts.display_cycles = 4;
  counts.display_changes = 5;
  counts.display_returns = 6;
  EXPECT_EQ(
      candidate_reasons(counts, 0, 1'801'000, true, {7, 8, 9}, Tier::strong),
      (Strings{"exact_device", "reconnect_cycles:2", "problem_reported", "driver_problem_reported",
               "display_cycles:4", "display_changes:5", "display_returns_excluded:6",
               "window_seconds:1801", "capped_at_max_window", "after_resume_excluded:7",
               "after_start_excluded:8", "after_restart_excluded:9", "tier:strong"}));
  // Start 10 after end 0 gives window_seconds:0. false gives single_model_match, and zero counts
  // and exclusions are left out.
  EXPECT_EQ(candidate_reasons(Counts{}, 10, 0, false, {0, 0, 1}, Tier::possible),
            (Strings{"single_model_match", "window_seconds:0", "after_restart_excluded:1",
                     "tier:possible"}));
}

}  // namespace
}  // namespace ambertide::suggest
