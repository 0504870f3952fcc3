/*
 * Pins down parse_system_time, parse_decimal_i64 and parse_event_xml, which turn rendered event
 * XML into EventRecord values of an id and a millisecond time. The time tests fix what counts as
 * valid text, how fields roll over and where overflow gives nullopt. The XML tests fix how the
 * text is cut into pieces at each "<Event" start and which of those pieces yield a record.
 */
#include "observe/event_xml.h"

#include <gtest/gtest.h>

#include <limits>

namespace ambertide::observe {
namespace {

// Milliseconds since the Unix epoch for the instant in the name, the value each well-formed sample
// below should reach.
constexpr std::int64_t march_5_2024_102030_123 = 1'709'634'030'123;

// Digits beyond the third fractional one are dropped without rounding (.1239999 gives 123),
// surrounding whitespace is ignored, and times before the epoch come out negative.
TEST(ParseSystemTime, ReadsSevenFractionalDigitsToTheMillisecond) {
  EXPECT_EQ(parse_system_time("2024-03-05T10:20:30.1234567Z"), march_5_2024_102030_123);
  EXPECT_EQ(parse_system_time("2024-03-05T10:20:30.123Z"), march_5_2024_102030_123);
  EXPECT_EQ(parse_system_time(" 2024-03-05T10:20:30.1239999Z\n"), march_5_2024_102030_123);
  EXPECT_EQ(parse_system_time("1970-01-01T00:00:00.0000000Z"), 0);
  EXPECT_EQ(parse_system_time("1969-12-31T23:59:59.9990000Z"), -1);
}

// Out-of-range fields roll over arithmetically, and any text between the three fraction digits and
// the final Z is ignored.
TEST(ParseSystemTime, FieldsAreNotLimitedToTheirCalendarRanges) {
  EXPECT_EQ(parse_system_time("2024-01-32T00:00:00.000Z"), 1'706'745'600'000);  // 1 February
  EXPECT_EQ(parse_system_time("2024-13-01T00:00:00.000Z"), 1'735'689'600'000);  // 1 January 2025
  EXPECT_EQ(parse_system_time("2024-03-05T25:00:00.000Z"), 1'709'686'800'000);  // 6 March, 01:00
  EXPECT_EQ(parse_system_time("2024-03-05T10:20:30.123-extra-Z"), march_5_2024_102030_123);
}

// The T, the final Z, every separator and at least three fraction digits are required, and no sign
// or space may stand inside a numeric piece.
TEST(ParseSystemTime, RefusesMalformedTexts) {
  const char* refused[] = {
      "2024-03-05T10:20:30Z",         // no fraction
      "2024-03-05T10:20:30.1Z",       // one fractional digit
      "2024-03-05T10:20:30.12Z",      // two
      "2024-03-05T10:20:30.1234567",  // no final Z
      "2024-03-05 10:20:30.123Z",     // no T
      "2024-03T10:20:30.123Z",        // date piece missing
      "2024-03-05T10:20.123Z",        // clock piece missing
      "2024-03-0xT10:20:30.123Z",     // not a number
      "2024-03-05T10:20:30.1x3Z",     // fraction not a number
      "2024-03-05T10:20:30.-12Z",     // a sign in the fraction
      "2024-03-05T10:20:30.+12Z",    "2024-03-05T10:20:30.+1Z", "2024-03-05T10:20:30. 12Z", "", "Z",
  };
  for (const char* text : refused) EXPECT_EQ(parse_system_time(text), std::nullopt) << text;
}

// Each step of the conversion is checked: the year to days, the days to seconds, the seconds to
// milliseconds, and the month carrying into the year.
TEST(ParseSystemTime, TextsThatWouldOverflowGiveNoValue) {
  const char* refused[] = {
      "9223372036854775807-01-01T00:00:00.000Z",    // the year itself
      "99999999999999999999-01-01T00:00:00.000Z",   // not even an i64
      "300000000000-01-01T00:00:00.000Z",           // days fit, seconds do not
      "1970-01-01T00:00:9223372036854775807.000Z",  // seconds times 1000
      "1970-9223372036854775807-01T00:00:00.000Z",  // month shifting
      "-9223372036854775808-01-01T00:00:00.000Z",   // a leading "-" leaves an empty year piece
  };
  for (const char* text : refused) EXPECT_EQ(parse_system_time(text), std::nullopt) << text;
  // Just inside the range still works.
  EXPECT_EQ(parse_system_time("1970-01-01T00:00:9223372036854775.807Z"),
            std::numeric_limits<std::int64_t>::max());
}

// One optional sign and then digits only, with leading zeros allowed; the full int64 range is
// accepted and one past the maximum is refused.
TEST(ParseDecimalI64, AcceptsOnlyASignAndDigits) {
  EXPECT_EQ(parse_decimal_i64("+42"), 42);
  EXPECT_EQ(parse_decimal_i64("-42"), -42);
  EXPECT_EQ(parse_decimal_i64("007"), 7);
  EXPECT_EQ(parse_decimal_i64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parse_decimal_i64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  for (const char* text : {"", "+", "-", " 1", "1 ", "1.0", "9223372036854775808", "0x10", "--1"}) {
    EXPECT_EQ(parse_decimal_i64(text), std::nullopt) << text;
  }
}

// Only the EventID text and the SystemTime attribute matter; the Qualifiers attribute, the
// namespace and the other elements are ignored.
TEST(ParseEventXml, ReadsIdAndTimeOfARenderedEvent) {
  const std::string xml =
      "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System>"
      "<Provider Name='EventLog'/><EventID Qualifiers='32768'>6008</EventID><Version>0</Version>"
      "<TimeCreated SystemTime='2024-03-05T10:20:30.1234567Z'/><EventRecordID>12</EventRecordID>"
      "</System><EventData><Data>10:14:02</Data></EventData></Event>";
  EXPECT_EQ(parse_event_xml(xml), (std::vector<EventRecord>{{6008, march_5_2024_102030_123}}));
}

// Spaces and a plus sign around the EventID are accepted, double quotes work like single ones, and
// an event without TimeCreated keeps a nullopt time.
TEST(ParseEventXml, TakesDoubleQuotesAndBareEventElements) {
  const std::string xml =
      "<Event><System><EventID> +41 </EventID>"
      "<TimeCreated SystemTime=\"2024-03-05T10:20:30.123Z\"/></System></Event>"
      "<Event><System><EventID>12</EventID></System></Event>";
  EXPECT_EQ(parse_event_xml(xml),
            (std::vector<EventRecord>{{41, march_5_2024_102030_123}, {12, std::nullopt}}));
}

TEST(ParseEventXml, PiecesAfterAttributedEventsComeFirst) {
  const std::string xml =
      "<Event><EventID>1074</EventID></Event>"
      "<Event xmlns='x'><EventID>6005</EventID></Event>";
  // The pieces after "<Event " are read before those after "<Event>".
  EXPECT_EQ(parse_event_xml(xml),
            (std::vector<EventRecord>{{6005, std::nullopt}, {1074, std::nullopt}}));
}

// An EventID or TimeCreated never leaks from one event's text into a neighbouring piece: the
// second and third cases yield only the event that holds the id, and in the fourth the time stays
// with 7.
TEST(ParseEventXml, EachPieceReadsOnlyItsOwnText) {
  const std::pair<std::string, std::vector<EventRecord>> cases[] = {
      {"<Event <Event><EventID>1<", {{1, std::nullopt}}},
      {"<Event a='1'><Level>2</Level></Event><Event><EventID>5</EventID></Event>",
       {{5, std::nullopt}}},
      {"<Event><Level>2</Level></Event><Event a='1'><EventID>5</EventID></Event>",
       {{5, std::nullopt}}},
      {"<Event a='1'><EventID>6</EventID></Event>"
       "<Event><TimeCreated SystemTime='2024-03-05T10:20:30.123Z'/><EventID>7</EventID></Event>",
       {{6, std::nullopt}, {7, march_5_2024_102030_123}}},
      {"<Event><EventID>8</EventID><Event x><EventData/></Event>", {{8, std::nullopt}}},
  };
  for (const auto& [xml, records] : cases) EXPECT_EQ(parse_event_xml(xml), records) << xml;
}

// The id must fit an unsigned 32-bit value without a sign, so -41, 4294967296 and abc are skipped,
// as is a piece with no EventID; 4294967295 is kept even though its time without a fraction fails
// to parse.
TEST(ParseEventXml, SkipsPiecesWithoutAReadableId) {
  const std::string xml =
      "<Event a='1'><EventID>-41</EventID></Event>"
      "<Event a='2'><EventID>4294967296</EventID></Event>"
      "<Event a='3'><EventID>abc</EventID></Event>"
      "<Event a='4'><Level>2</Level></Event>"
      "<Event a='5'><EventID>4294967295</EventID>"
      "<TimeCreated SystemTime='2024-03-05T10:20:30Z'/></Event>";
  EXPECT_EQ(parse_event_xml(xml), (std::vector<EventRecord>{{4294967295u, std::nullopt}}));
  EXPECT_TRUE(parse_event_xml("").empty());
  // An EventID outside any Event element gives no record.
  EXPECT_TRUE(parse_event_xml("<EventID>41</EventID>").empty());
}

}  // namespace
}  // namespace ambertide::observe
