// The observer's re-reads of the computer: the device rescan that upgrades
// queued arrivals, the device-status poll and the display re-read.
#pragma once

#include <cstdint>

#include "observe/observer_state.h"

namespace ambertide::observe {

inline constexpr char rescan_watcher[] = "rescan";
inline constexpr char display_watcher_name[] = "display";
inline constexpr char device_status_watcher[] = "device_status";

// Scans, rebuilds the association index (kept on a failure), re-resolves the
// arrived paths against it and ends with the device-status poll.
void rescan_devices(ObserverState& state, std::int64_t now);
void poll_device_status(ObserverState& state, std::int64_t now);
void reread_displays(ObserverState& state, std::int64_t now);

// Both baselines again, with the current key.
void take_baselines(ObserverState& state);

}  // namespace ambertide::observe
