// Reading System event-log records as EvtRender gives them (event XML) and
// their SystemTime texts. Numbers are read with checked arithmetic: a text
// that would overflow gives no value.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ambertide::observe {

// One System-log record found by the restart query.
struct EventRecord {
  std::uint32_t event_id = 0;
  std::optional<std::int64_t> time;  // Unix ms from the record's SystemTime

  bool operator==(const EventRecord&) const = default;
};

// The whole text as a signed 64-bit decimal: an optional "+" or "-", then
// one or more ASCII digits and nothing else.
std::optional<std::int64_t> parse_decimal_i64(std::string_view text);

// The records of one or more rendered events; pieces without a readable
// EventID are skipped.
std::vector<EventRecord> parse_event_xml(std::string_view xml);

// A SystemTime text such as 2024-03-05T10:20:30.1234567Z as Unix ms (the
// first three fractional digits). At least three fractional digits and the
// final Z are required; fields are not limited to their calendar ranges.
std::optional<std::int64_t> parse_system_time(std::string_view text);

}  // namespace ambertide::observe
