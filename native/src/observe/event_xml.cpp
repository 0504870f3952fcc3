/*
 * Extracts event ids and SystemTime stamps from rendered event XML by plain text search instead of
 * an XML parser, and turns SystemTime texts into Unix milliseconds. event_pieces cuts the text at
 * each "<Event" opening, and each piece yields at most one record: its EventID, plus a time when a
 * SystemTime attribute in either quote style parses. Every number goes through parse_digits and
 * the Checked helper, so a value that would overflow signed 64 bits gives no result rather than a
 * wrapped one. Dates become day counts through a civil-to-days calculation that accepts
 * out-of-range fields.
 */
#include "observe/event_xml.h"

#include <array>
#include <limits>
#include <string>

#include "util/utf.h"

namespace ambertide::observe {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Signed 64-bit arithmetic that remembers whether any step overflowed.
struct Checked {
  // The flag is sticky: once any step overflows it stays set, so a chain of operations needs only
  // one check at the end.
  bool overflow = false;

  std::int64_t add(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    // The compiler builtin returns true on overflow and stores the wrapped result, which callers
    // must discard once the flag is set.
    overflow |= __builtin_add_overflow(a, b, &r);
    return r;
  }
  std::int64_t sub(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    overflow |= __builtin_sub_overflow(a, b, &r);
    return r;
  }
  std::int64_t mul(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    overflow |= __builtin_mul_overflow(a, b, &r);
    return r;
  }
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Digits only, at least one, accumulated towards the sign so that the
// smallest value is reachable.
std::optional<std::int64_t> parse_digits(std::string_view digits, bool negative) {
  // Accumulating towards the sign lets the most negative value parse. For example, "12" with
  // negative set goes 0*10-1 = -1, then -10-2 = -12, and the magnitude is never held as a positive
  // value first.
  if (digits.empty()) return std::nullopt;
  Checked c;
  std::int64_t value = 0;
  for (char ch : digits) {
    if (!is_digit(ch)) return std::nullopt;
    const std::int64_t digit = ch - '0';
    value = c.mul(value, 10);
    value = negative ? c.sub(value, digit) : c.add(value, digit);
    if (c.overflow) return std::nullopt;
  }
  return value;
}

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  // Only a leading "+" is stripped; a "-" reaches parse_digits as a non-digit and is rejected, and
  // anything above the uint32 maximum gives no value.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const auto value = parse_digits(text, false);
  if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

// The first three `separator`-separated pieces of the text, each a decimal.
std::optional<std::array<std::int64_t, 3>> parse_three_fields(std::string_view text,
                                                              char separator) {
  std::array<std::int64_t, 3> fields{};
  std::size_t start = 0;
  for (std::int64_t& field : fields) {
    // After the last separator, start moves one past the end of the text. For example, "2024-03"
    // fails on the third field, while "2024-03-05-x" parses 2024, 3 and 5 and ignores the rest.
    if (start > text.size()) return std::nullopt;  // fewer than three pieces
    const std::size_t end = std::min(text.find(separator, start), text.size());
    // An empty piece, such as the one between two adjacent separators, fails parse_decimal_i64 and
    // rejects the whole text.
    const auto value = parse_decimal_i64(text.substr(start, end - start));
    if (!value) return std::nullopt;
    field = *value;
    start = end + 1;
  }
  return fields;
}

// Days since 1970-01-01 of a proleptic Gregorian date, for any field values
// (a month of 13 is January of the next year); nothing on overflow.
std::optional<std::int64_t> checked_days_from_civil(std::int64_t y, std::int64_t m,
                                                    std::int64_t d) {
  Checked c;
  y = c.sub(y, m <= 2 ? 1 : 0);
  // Subtracting 399 before dividing turns truncation into floor division for negative years: y =
  // -1 gives era -1, not 0.
  const std::int64_t era = (y >= 0 ? y : c.sub(y, 399)) / 400;
  const std::int64_t yoe = c.sub(y, c.mul(era, 400));  // 0..399
  // Months are counted from March, so the leap day falls at the end of the shifted year, which is
  // why January and February were moved into the previous year above.
  const std::int64_t shifted_month = m > 2 ? c.sub(m, 3) : c.add(m, 9);
  const std::int64_t doy = c.sub(c.add(c.add(c.mul(153, shifted_month), 2) / 5, d), 1);
  const std::int64_t doe = c.add(c.sub(c.add(c.mul(yoe, 365), yoe / 4), yoe / 100), doy);
  // Worked through for 1970-01-01: y becomes 1969, era 4, yoe 369, shifted month 10, doy 306, doe
  // 135080, and 4*146097 + 135080 - 719468 = 0. For 2000-03-01 the result is 5*146097 - 719468 =
  // 11017.
  const std::int64_t days = c.sub(c.add(c.mul(era, 146097), doe), 719468);
  if (c.overflow) return std::nullopt;
  return days;
}

// The texts that follow each "<Event " and then each "<Event>", each running
// only up to the next opening of either form, so that no piece reads the text
// of the event after it.
std::vector<std::string_view> event_pieces(std::string_view xml) {
  constexpr std::string_view opening = "<Event";
  std::vector<std::size_t> starts;  // just past each "<Event"
  for (std::size_t pos = xml.find(opening); pos != npos; pos = xml.find(opening, pos + 1)) {
    const std::size_t after = pos + opening.size();
    // Only "<Event " and "<Event>" count as openings; "<EventID" and "<EventData" are skipped
    // because the character after "<Event" is neither a space nor ">".
    if (after < xml.size() && (xml[after] == ' ' || xml[after] == '>')) starts.push_back(after);
  }
  std::vector<std::string_view> pieces;
  // All space-form openings are collected first and then all ">" form openings, so the result is
  // not in document order when both forms are mixed.
  for (const char follower : {' ', '>'}) {
    for (std::size_t i = 0; i < starts.size(); ++i) {
      if (xml[starts[i]] != follower) continue;
      const std::size_t begin = starts[i] + 1;
      // The end is the position of the next opening's "<", whichever form it has, so a piece never
      // reaches into the following event.
      const std::size_t end = i + 1 < starts.size() ? starts[i + 1] - opening.size() : xml.size();
      pieces.push_back(xml.substr(begin, end - begin));
    }
  }
  return pieces;
}

std::optional<std::uint32_t> event_id_of(std::string_view piece) {
  const std::size_t tag = piece.find("<EventID");
  if (tag == npos) return std::nullopt;
  // Searching for the closing ">" skips any attributes on the EventID tag, and the value runs to
  // the next "<" and is trimmed before parsing.
  const std::size_t open_end = piece.find('>', tag);
  if (open_end == npos) return std::nullopt;
  const std::size_t close = piece.find('<', open_end + 1);
  if (close == npos) return std::nullopt;
  return parse_decimal_u32(util::trim_unicode(piece.substr(open_end + 1, close - open_end - 1)));
}

std::optional<std::string_view> quoted_system_time(std::string_view piece, char quote) {
  const std::string opener = std::string("SystemTime=") + quote;
  const std::size_t pos = piece.find(opener);
  if (pos == npos) return std::nullopt;
  const std::size_t start = pos + opener.size();
  // The value ends at the next quote of the same kind, so a SystemTime attribute without its
  // closing quote gives no time.
  const std::size_t end = piece.find(quote, start);
  if (end == npos) return std::nullopt;
  return piece.substr(start, end - start);
}

}  // namespace

std::optional<std::int64_t> parse_decimal_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  return parse_digits(text, negative);
}

std::vector<EventRecord> parse_event_xml(std::string_view xml) {
  std::vector<EventRecord> records;
  for (std::string_view piece : event_pieces(xml)) {
    const auto id = event_id_of(piece);
    if (!id) continue;
    auto time_text = quoted_system_time(piece, '\'');
    if (!time_text) time_text = quoted_system_time(piece, '"');
    // A record is kept with an empty time when its SystemTime is missing or unreadable; only a
    // missing or unreadable EventID drops a piece.
    records.push_back({*id, time_text ? parse_system_time(*time_text) : std::nullopt});
  }
  return records;
}

std::optional<std::int64_t> parse_system_time(std::string_view text) {
  text = util::trim_unicode(text);
  // The final Z is required; a text with an offset or no zone gives no value.
  if (!text.ends_with('Z')) return std::nullopt;
  text.remove_suffix(1);

  const std::size_t t = text.find('T');
  if (t == npos) return std::nullopt;
  const std::string_view time_part = text.substr(t + 1);
  const auto date = parse_three_fields(text.substr(0, t), '-');
  if (!date) return std::nullopt;

  const std::size_t dot = time_part.find('.');
  // With no dot, the clock part is the whole time text and the fraction is empty, so the size
  // check below rejects it.
  const std::string_view clock_part = time_part.substr(0, dot);
  const std::string_view fraction = dot == npos ? std::string_view() : time_part.substr(dot + 1);
  const auto clock = parse_three_fields(clock_part, ':');
  if (!clock || fraction.size() < 3) return std::nullopt;
  // The milliseconds are three digits: a sign there is no part of a fraction.
  const auto millis = parse_digits(fraction.substr(0, 3), false);
  if (!millis) return std::nullopt;

  const auto days = checked_days_from_civil((*date)[0], (*date)[1], (*date)[2]);
  if (!days) return std::nullopt;
  Checked c;
  // Example: "1970-01-02T00:00:01.5000000Z" gives day 1, so 86400 + 1 = 86401 seconds, and
  // 86401*1000 + 500 = 86401500 ms.
  std::int64_t seconds = c.mul(*days, 86'400);
  seconds = c.add(seconds, c.mul((*clock)[0], 3'600));
  seconds = c.add(seconds, c.mul((*clock)[1], 60));
  seconds = c.add(seconds, (*clock)[2]);
  const std::int64_t value = c.add(c.mul(seconds, 1'000), *millis);
  if (c.overflow) return std::nullopt;
  return value;
}

}  // namespace ambertide::observe
