// The troubleshooting event of a confirmed suggestion as the backend stores it,
// and the verdict on events of the same device that overlap its time window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "account/backend_records.h"
#include "util/json.h"

namespace ambertide::account {

struct ConfirmedEvent {
  std::string id;  // chosen by the program, so every upload stores the same event
  std::string user_device_id;
  std::string category;
  std::string started_at;  // format_utc_ms texts
  std::string ended_at;
  std::string outcome;
  std::optional<std::string> description;
  std::int64_t active_seconds = 0;

  bool operator==(const ConfirmedEvent&) const = default;
};

inline constexpr std::string_view overlaps_manual_timer = "overlaps_manual_timer";
inline constexpr std::string_view overlaps_existing_event = "overlaps_existing_event";

// The upload body: status "completed", source "detected_confirmed".
util::Json event_body(std::string_view user_id, const ConfirmedEvent& event);

// A running or paused event anywhere wins; otherwise the first event that
// touches [start_ms, end_ms] (bounds included), has no end, or has a time that
// does not read. None when nothing overlaps.
std::optional<std::string_view> overlap_verdict(std::span<const RemoteEvent> events,
                                                std::int64_t start_ms, std::int64_t end_ms);

}  // namespace ambertide::account
