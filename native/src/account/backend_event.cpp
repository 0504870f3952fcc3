/*
 * Builds the upload body of a confirmed troubleshooting event. It also decides whether a device's
 * existing events conflict with a new time window, reading their times with the RFC 3339 parser.
 */
#include "account/backend_event.h"

#include <algorithm>

#include "account/rfc3339.h"

namespace ambertide::account {

util::Json event_body(std::string_view user_id, const ConfirmedEvent& event) {
  util::Json body = util::Json::object();
  body["id"] = event.id;
  body["user_id"] = std::string(user_id);
  body["user_device_id"] = event.user_device_id;
  body["category"] = event.category;
  body["started_at"] = event.started_at;
  body["ended_at"] = event.ended_at;
  body["active_seconds"] = event.active_seconds;
  body["status"] = "completed";
  body["source"] = "detected_confirmed";
  body["outcome"] = event.outcome;
  // A missing description is written as JSON null rather than left out, so the key is always
  // present in the body.
  body["description"] = event.description ? util::Json(*event.description) : util::Json(nullptr);
  return body;
}

std::optional<std::string_view> overlap_verdict(std::span<const RemoteEvent> events,
                                                std::int64_t start_ms, std::int64_t end_ms) {
  // All events are scanned for a timer first. A running or paused event is therefore reported even
  // when an earlier event would also overlap.
  const bool timer_running = std::ranges::any_of(events, [](const RemoteEvent& event) {
    return event.status == "running" || event.status == "paused";
  });
  if (timer_running) return overlaps_manual_timer;
  for (const auto& event : events) {
    const auto started = parse_rfc3339_ms(event.started_at);
    if (!started || !event.ended_at) return overlaps_existing_event;
    const auto ended = parse_rfc3339_ms(*event.ended_at);
    if (!ended) return overlaps_existing_event;
    // Closed-interval test: an event that ended at 1000 overlaps a window with start_ms 1000.
    if (*ended >= start_ms && *started <= end_ms) return overlaps_existing_event;
  }
  return std::nullopt;
}

}  // namespace ambertide::account
