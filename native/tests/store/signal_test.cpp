/*
 * Checks the pure helpers around Signal without opening any store: kind and association names,
 * user-facing labels and sentences, the detail sanitizer, UTC millisecond formatting and the
 * clock. Most checks are small tables that pin boundaries, such as string length limits, leap days
 * and the ends of the 64-bit range.
 */
#include "store/signal.h"

#include <gtest/gtest.h>

#include <limits>

namespace ambertide::store {
namespace {

using nlohmann::json;

TEST(SignalKinds, NamesRoundTripAndParseIsExact) {
  // Every kind's name parses back to that same kind.
  for (SignalKind kind : all_signal_kinds) {
    EXPECT_EQ(parse_signal_kind(signal_kind_name(kind)), kind);
  }
  EXPECT_EQ(signal_kind_name(SignalKind::ruveriduz_stopped), "ruveriduz_stopped");
  // Parsing is exact: a different case or a leading space gives no kind rather than a close match.
  EXPECT_EQ(parse_signal_kind("Device_connected"), std::nullopt);
  EXPECT_EQ(parse_signal_kind(" device_connected"), std::nullopt);
  EXPECT_EQ(parse_association("Exact"), std::nullopt);
  EXPECT_EQ(parse_association("model"), Association::model);
}

TEST(SignalKinds, LabelsAndSentences) {
  EXPECT_EQ(signal_kind_label(SignalKind::system_resumed), "Wake");
  EXPECT_EQ(signal_sentence(SignalKind::device_error, std::nullopt), "A device reported a problem");
  EXPECT_EQ(signal_sentence(SignalKind::display_connected, "Office screen"),
            "Office screen connected");
  // An empty name is used as given, leaving the sentence with a leading space; only an absent name
  // brings in a generic subject.
  EXPECT_EQ(signal_sentence(SignalKind::driver_error, ""), " driver failed");
  EXPECT_EQ(signal_sentence(SignalKind::display_disconnected, std::nullopt),
            "A display disconnected");
  // The restart sentence ignores any name passed.
  EXPECT_EQ(signal_sentence(SignalKind::system_restart, "ignored"), "Windows restarted");
}

TEST(SanitizeDetails, KeepsAllowedKeysAndSafeValues) {
  // Only allowed keys survive, so "serial" is dropped and "count" is kept.
  EXPECT_EQ(sanitize_details(json{{"count", 3}, {"serial", "ABC"}}), (json{{"count", 3}}));
  const std::string ascii120(120, 'a'), two_byte60 = [] {
    std::string s;
    for (int i = 0; i < 60; ++i) s += "\u00E9";
    return s;
  }();
  struct Case {
    std::string text;
    // The limit is in bytes: 120 ASCII bytes pass and 121 do not, and 60 two-byte characters (120
    // bytes) pass while 61 (122 bytes) do not. A backslash or an adjacent "#{" drops the value,
    // while "#" and "{" apart are kept.
    bool kept;
  } cases[] = {
      {ascii120, true},
      {ascii120 + "a", false},
      {two_byte60, true},
      {two_byte60 + "\u00E9", false},
      {"", true},
      {"C:\\Windows", false},
      {"\\\\?\\USB#VID_046D#{a5dcbf10}", false},
      {"a#{b", false},
      {"#1 {x}", true},
  };
  for (const auto& c : cases) {
    // "adapter" is the only key, so has_value shows whether its string survived.
    const auto out = sanitize_details(json{{"adapter", c.text}});
    EXPECT_EQ(out.has_value(), c.kept) << c.text;
  }
  // false and floats are kept. json objects order their keys, so the order in the literal does not
  // matter.
  EXPECT_EQ(sanitize_details(json{{"up", false}, {"refresh_hz", 59.94}}),
            (json{{"refresh_hz", 59.94}, {"up", false}}));
}

TEST(SanitizeDetails, NothingLeftIsAbsent) {
  // null, empty-array and empty-object values are dropped, and a result with no keys left is
  // absent rather than an empty object.
  EXPECT_EQ(sanitize_details(json{{"count", nullptr}, {"to", json::array()}, {"from", json::object()}}),
            std::nullopt);
  EXPECT_EQ(sanitize_details(json("text")), std::nullopt);
  EXPECT_EQ(sanitize_details(json(5)), std::nullopt);
  EXPECT_EQ(sanitize_details(json::object()), std::nullopt);
  EXPECT_EQ(sanitize_details(std::optional<json>()), std::nullopt);
  // Key matching is case sensitive, so "Count" is not the allowed "count".
  EXPECT_EQ(sanitize_details(json{{"Count", 1}}), std::nullopt);
}

// Negative times round toward the earlier instant (-1 is the last millisecond of 1969). The table
// covers leap days, including 2100, which has none, and the whole int64 range, where years run
// past four digits or go negative.
TEST(FormatUtcMs, Table) {
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t ms;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {-86'400'000, "1969-12-31T00:00:00.000Z"},
      {951'782'400'000, "2000-02-29T00:00:00.000Z"},
      {1'709'251'199'999, "2024-02-29T23:59:59.999Z"},
      {4'107'542'400'000, "2100-03-01T00:00:00.000Z"},
      {-62'135'596'800'000, "0001-01-01T00:00:00.000Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {max, "292278994-08-17T07:12:55.807Z"},
      {min, "-292275055-05-16T16:47:04.192Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc_ms(c.ms), c.text) << c.ms;
}

// 1 577 836 800 000 ms is the start of 2020 UTC.
TEST(NowMs, IsAfter2020) { EXPECT_GT(now_ms(), 1'577'836'800'000); }

}  // namespace
}  // namespace ambertide::store
