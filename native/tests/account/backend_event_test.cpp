// Time texts read back from the backend, the uploaded event body and the
// verdict on overlapping events.
#include "account/backend_event.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "account/rfc3339.h"
#include "util/json.h"

namespace ambertide::account {
namespace {

constexpr std::int64_t march_first_10h = 1709287200000;  // 2024-03-01T10:00:00.000Z
constexpr std::int64_t minute = 60'000;
constexpr std::int64_t hour = 60 * minute;

struct TimeCase {
  std::string text;
  std::optional<std::int64_t> expected;
};

// The cases compare the result of parse_rfc3339_ms, an optional millisecond count, against the
// expected value. nullopt means the text must be rejected. Every accepted form here lands on the
// same instant once its offset is applied. For example, 11:30 at +01:30 is 90 minutes ahead of
// UTC, so it reads as 10:00 UTC. In the same way, 08:00 at -02 reads as 10:00 UTC.
TEST(ParseRfc3339, ReadsEveryAcceptedFormToTheSameInstant) {
  // The offset case +99:99 is taken as 99 * 60 + 99 = 6039 minutes and subtracted in full. In a
  // leap year, day 31 of February runs two days past the 29th, so it lands exactly one hour-day
  // (24 * hour) after march_first_10h. The instant one millisecond before the epoch is -1, not 0.
  // So times before the epoch count down rather than being truncated toward zero.
  const std::vector<TimeCase> cases = {
      {"2024-03-01T10:00:00Z", march_first_10h},
      {"2024-03-01 10:00:00+00:00", march_first_10h},
      {"2024-03-01t10:00:00.000z", march_first_10h},
      {"2024-03-01T11:30:00+01:30", march_first_10h},
      {"2024-03-01T11:30:00+0130", march_first_10h},
      {"2024-03-01T08:00:00-02", march_first_10h},
      {"2024-03-01T10:00:00", march_first_10h},  // no zone: UTC
      {" \t2024-03-01T10:00:00Z\n", march_first_10h},
      {"\xE2\x80\x83"
       "2024-03-01T10:00:00Z"
       "\xC2\xA0",
       march_first_10h},  // Unicode blanks
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.999Z", -1},
      // Fractions: one digit is hundreds, digits past the third are dropped.
      {"2024-03-01T10:00:00.5Z", march_first_10h + 500},
      {"2024-03-01T10:00:00.05Z", march_first_10h + 50},
      {"2024-03-01T10:00:00.123456Z", march_first_10h + 123},
      {"2024-03-01T10:00:00.999999999+00:00", march_first_10h + 999},
      // Days past the month's end run on; a leap second is accepted.
      {"2023-02-31T10:00:00Z", 1677837600000},                // 2023-03-03
      {"2024-02-31T10:00:00Z", march_first_10h + 24 * hour},  // 2024-03-02
      {"2024-03-01T09:59:60Z", march_first_10h},
      // Offsets have no range limit.
      {"2024-03-01T10:00:00+99:99", march_first_10h - (99 * 60 + 99) * minute},
      // Unusable texts.
      {"2024-03-01T10:00:0", std::nullopt},  // 18 characters
      {"", std::nullopt},
      {"2024-03-01T10:00:00.Z", std::nullopt},
      {"2024-03-01T10:00:00.", std::nullopt},
      {"2024-03-01T10:00:00+1:30", std::nullopt},
      {"2024-03-01T10:00:00+01:3", std::nullopt},
      {"2024-03-01T10:00:00+013", std::nullopt},
      {"2024-03-01T10:00:00+", std::nullopt},
      {"2024-03-01T10:00:00+01-30", std::nullopt},
      {"2024-03-01T10:00:00Z ", march_first_10h},  // trailing blank is trimmed
      {"2024-03-01T10:00:00ZZ", std::nullopt},
      {"2024-03-01T10:00:00Zx", std::nullopt},
      {"2024-03-01T10:00:00 UTC", std::nullopt},
      {"2024-03-01X10:00:00Z", std::nullopt},
      {"2024/03/01T10:00:00Z", std::nullopt},
      {"2024-03-01T10-00:00Z", std::nullopt},
      {"2024-13-01T10:00:00Z", std::nullopt},
      {"2024-00-01T10:00:00Z", std::nullopt},
      {"2024-03-00T10:00:00Z", std::nullopt},
      {"2024-03-32T10:00:00Z", std::nullopt},
      {"2024-03-01T24:00:00Z", std::nullopt},
      {"2024-03-01T10:60:00Z", std::nullopt},
      {"2024-03-01T10:00:61Z", std::nullopt},
      {"+024-03-01T10:00:00Z", std::nullopt},
      {"2024-03-01T1 :00:00Z", std::nullopt},
      {"2024-3-01T10:00:00ZZ", std::nullopt},
  };
  // All cases run inside one test. A failing check does not stop the loop, so every bad text is
  // reported.
  for (const auto& c : cases) {
    // The text is printed between quotes so that leading or trailing blanks in a failing case stay
    // visible.
    EXPECT_EQ(parse_rfc3339_ms(c.text), c.expected) << "'" << c.text << "'";
  }
}

// The ConfirmedEvent fields go in this order: id, device id, category, start, end, outcome,
// description, active seconds. The expected dump shows description none written as JSON null. It
// also shows status and source present even though the event holds neither. 720 seconds is the 12
// minutes between start and end.
TEST(EventBody, AllKeysInByteOrderWithFixedStatusAndSource) {
  ConfirmedEvent event{
      "ev-1",      "dev-1",      "mouse", "2024-03-01T10:00:00.000Z", "2024-03-01T10:12:00.000Z",
      "not_fixed", std::nullopt, 720};
  EXPECT_EQ(
      util::dump_json(event_body("u-1", event)),
      R"({"active_seconds":720,"category":"mouse","description":null,"ended_at":"2024-03-01T10:12:00.000Z",)"
      R"("id":"ev-1","outcome":"not_fixed","source":"detected_confirmed","started_at":"2024-03-01T10:00:00.000Z",)"
      R"("status":"completed","user_device_id":"dev-1","user_id":"u-1"})");
  // The check reads the value back out of the JSON object instead of the dumped text. It proves
  // the quotes survive as part of the string, without pinning how they are escaped.
  event.description = "Replugged \"the\" dongle";
  EXPECT_EQ(event_body("u-1", event)["description"], "Replugged \"the\" dongle");
}

// Builds a RemoteEvent with status completed and a known end. The overlap cases can then vary only
// the two times.
RemoteEvent finished(std::string id, std::string started, std::string ended) {
  return {std::move(id), "completed", std::move(started), std::move(ended)};
}

// A nullopt expected value means no overlap is reported. Otherwise the case names the verdict
// constant overlap_verdict must return.
struct VerdictCase {
  std::string name;
  std::vector<RemoteEvent> events;
  std::optional<std::string_view> expected;
};

// Both window bounds are inclusive. An event that only touches the start or the end overlaps, and
// one millisecond of gap clears it. Texts that cannot be read, or an event with no end, count as
// overlapping. A status of running or paused gives overlaps_manual_timer whatever its times. It
// does so even when it comes after an event that overlaps by time.
TEST(OverlapVerdict, AtItsBoundaries) {
  // The window is 10:00:00.000 to 10:12:00.000.
  const std::int64_t start = march_first_10h;
  // 12 * minute is 720000 ms, so end is march_first_10h + 720000.
  const std::int64_t end = march_first_10h + 12 * minute;
  // In the zone case, 11:00 at +01:00 is 10:00 UTC. That event therefore ends exactly at the
  // window's start. The Running case shows the status test is case-sensitive, so the capitalised
  // value falls back to the time check, and it is far outside the window.
  const std::vector<VerdictCase> cases = {
      {"no events", {}, std::nullopt},
      {"ends exactly at the window's start",
       {finished("a", "2024-03-01T09:00:00.000Z", "2024-03-01T10:00:00.000Z")},
       overlaps_existing_event},
      {"ends one millisecond before the start",
       {finished("a", "2024-03-01T09:00:00.000Z", "2024-03-01T09:59:59.999Z")},
       std::nullopt},
      {"starts exactly at the window's end",
       {finished("a", "2024-03-01T10:12:00.000Z", "2024-03-01T11:00:00.000Z")},
       overlaps_existing_event},
      {"starts one millisecond after the end",
       {finished("a", "2024-03-01T10:12:00.001Z", "2024-03-01T11:00:00.000Z")},
       std::nullopt},
      {"in another zone, touching",
       {finished("a", "2024-03-01T10:00:00+01:00", "2024-03-01T11:00:00+01:00")},
       overlaps_existing_event},
      {"no end always overlaps",
       {{"a", "completed", "2030-01-01T00:00:00Z", std::nullopt}},
       overlaps_existing_event},
      {"unreadable start",
       {finished("a", "yesterday", "2024-03-01T09:00:00Z")},
       overlaps_existing_event},
      {"unreadable end", {finished("a", "2024-03-01T08:00:00Z", "later")}, overlaps_existing_event},
      {"paused wins over an earlier overlap",
       {finished("a", "2024-03-01T10:01:00Z", "2024-03-01T10:02:00Z"),
        {"b", "paused", "2020-01-01T00:00:00Z", std::nullopt}},
       overlaps_manual_timer},
      {"running far away still wins",
       {finished("a", "2024-03-01T08:00:00Z", "2024-03-01T09:00:00Z"),
        {"b", "running", "2020-01-01T00:00:00Z", "2020-01-01T00:01:00Z"}},
       overlaps_manual_timer},
      {"status compared exactly",
       {{"a", "Running", "2020-01-01T00:00:00Z", "2020-01-01T00:01:00Z"}},
       std::nullopt},
  };
  // Each case is named, so a failure shows which boundary broke.
  for (const auto& c : cases) {
    EXPECT_EQ(overlap_verdict(c.events, start, end), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ambertide::account
