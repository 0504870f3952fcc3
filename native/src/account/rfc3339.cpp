/*
 * Reads an RFC 3339 time text into Unix milliseconds by fixed positions: the first 19 characters
 * must hold the date, a separator and the time, followed by an optional fraction and an optional
 * zone. Each field is read as plain digits and checked against its range. The fields are then
 * combined through util::days_from_civil, and the zone's offset is subtracted so the result counts
 * from UTC.
 */
#include "account/rfc3339.h"

#include "util/civil_time.h"
#include "util/utf.h"

namespace ambertide::account {
namespace {

// ASCII digits only: no sign, no blank, not empty.
std::optional<std::int64_t> parse_decimal(std::string_view digits) {
  // Example: "07" gives 7, while "" or "7a" gives none.
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool all_digits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

// The offset of "HH", "HHMM" or "HH:MM" in minutes.
std::optional<std::int64_t> parse_offset_minutes(std::string_view text) {
  std::string_view hours;
  // The two-digit form has no minutes, so they default to zero: "05" is 300, and "0530" and
  // "05:30" are both 330.
  std::string_view minutes = "0";
  if (text.size() == 2) {
    hours = text;
  } else if (text.size() == 4) {
    hours = text.substr(0, 2);
    minutes = text.substr(2, 2);
  } else if (text.size() == 5 && text[2] == ':') {
    hours = text.substr(0, 2);
    minutes = text.substr(3, 2);
  } else {
    return std::nullopt;
  }
  const auto h = parse_decimal(hours);
  const auto m = parse_decimal(minutes);
  if (!h || !m) return std::nullopt;
  return *h * 60 + *m;
}

}  // namespace

std::optional<std::int64_t> parse_rfc3339_ms(std::string_view raw) {
  const std::string_view text = util::trim_unicode(raw);
  // 19 is the length of "YYYY-MM-DDTHH:MM:SS", so every fixed substr below lies inside the text
  // and none can run past its end.
  if (text.size() < 19) return std::nullopt;

  const auto year = parse_decimal(text.substr(0, 4));
  const auto month = parse_decimal(text.substr(5, 2));
  const auto day = parse_decimal(text.substr(8, 2));
  const auto hour = parse_decimal(text.substr(11, 2));
  const auto minute = parse_decimal(text.substr(14, 2));
  const auto second = parse_decimal(text.substr(17, 2));
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  const char t = text[10];
  if (text[4] != '-' || text[7] != '-' || (t != 'T' && t != 't' && t != ' ') || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60) {
    return std::nullopt;
  }

  std::size_t pos = 19;
  std::int64_t millis = 0;
  if (text.size() > 19 && text[19] == '.') {
    std::size_t end = 20;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // A dot must be followed by at least one digit. Digits past the third are skipped, so
    // ".123999" is 123 ms.
    if (end == 20) return std::nullopt;
    // The first three digits, padded on the right: ".5" is 500 ms.
    for (std::size_t i = 0; i < 3; ++i) {
      millis = millis * 10 + (20 + i < end ? text[20 + i] - '0' : 0);
    }
    pos = end;
  }

  std::int64_t offset_ms = 0;
  const std::string_view zone = text.substr(pos);
  // A text with no zone at all is read as UTC, the same as "Z".
  if (!zone.empty()) {
    const char sign = zone[0];
    if (sign == 'Z' || sign == 'z') {
      if (zone.size() != 1) return std::nullopt;
    } else if (sign == '+' || sign == '-') {
      const std::string_view rest = zone.substr(1);
      // Only "HH", "HHMM" or "HH:MM" get through here and parse_offset_minutes. For example,
      // "+05:30" is 330 minutes, and 19,800,000 ms are subtracted, so 10:00+05:30 becomes 04:30
      // UTC.
      if (!all_digits(rest) && !(rest.size() == 5 && rest[2] == ':')) return std::nullopt;
      const auto minutes = parse_offset_minutes(rest);
      if (!minutes) return std::nullopt;
      offset_ms = (sign == '+' ? 1 : -1) * *minutes * 60'000;
    } else {
      return std::nullopt;
    }
  }

  const std::int64_t days =
      util::days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
  return days * 86'400'000 + *hour * 3'600'000 + *minute * 60'000 + *second * 1'000 + millis -
         offset_ms;
}

}  // namespace ambertide::account
