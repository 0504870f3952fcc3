// The events sent to the page, and their payloads. Every emitter ignores a
// failure to emit.
#pragma once

#include <string>
#include <string_view>

#include "app/records.h"

namespace ambertide::app::event {

// Payload: ObservationStatus.
inline constexpr std::string_view observation_changed = "observation-changed";
// Payload: OpenCount.
inline constexpr std::string_view suggestions_changed = "suggestions-changed";
// Payload: ConnectProgress, absent members left out.
inline constexpr std::string_view connect_progress = "connect-progress";
// These three carry null.
inline constexpr std::string_view close_requested = "close-requested";
inline constexpr std::string_view scan_requested = "scan-requested";
inline constexpr std::string_view open_suggestions = "open-suggestions";

inline constexpr std::string_view null_payload = "null";

std::string observation_changed_payload(const ObservationStatus& status);
std::string suggestions_changed_payload(const OpenCount& count);
std::string connect_progress_payload(const ConnectProgress& progress);

}  // namespace ambertide::app::event
