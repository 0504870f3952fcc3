/*
 * Re-reads devices and displays for the observer and records what changed. rescan_devices
 * refreshes the association index, uses it to upgrade queued arrivals and then polls device
 * status. Each re-read's signals are marked after a resume and passed to record_and_read, while a
 * failed re-read is only logged under the reader's watcher name.
 */
#include "observe/rescan.h"

#include <utility>

#include "discovery/interface_path.h"
#include "observe/observer_steps.h"

namespace ambertide::observe {

namespace {

// Records what a re-read observed, marked after a resume; its failure goes to
// the watcher log under the reader's name.
void record_observed_signals(ObserverState& state, std::string_view watcher, std::int64_t now,
                             util::Result<std::vector<store::Signal>> signals) {
  // A failed re-read records nothing.
  if (!signals) {
    log_watcher(state, now, watcher, signals.error());
    return;
  }
  for (auto& signal : *signals) signal = mark_after_resume(std::move(signal), state.resume_time);
  record_and_read(state, std::move(*signals));
}

}  // namespace

void rescan_devices(ObserverState& state, std::int64_t now) {
  auto scanned = state.services.scan_devices(state.current_key);
  // On a failed scan the old index stays in use, both for the re-resolution and for the poll
  // below.
  if (!scanned) {
    log_watcher(state, now, rescan_watcher, scanned.error());
  } else {
    state.index = discovery::build_association_index(*scanned, state.current_key);
  }
  // exchange empties arrived_paths even when the scan failed, so each path is re-resolved only
  // once.
  for (const std::string& link : std::exchange(state.arrived_paths, {})) {
    const auto device = discovery::parse_interface_path(link);
    if (!device) continue;
    const auto resolved = discovery::observed_device_key(state.index, *device);
    // A path that still resolves to none has nothing to offer a queued entry.
    if (resolved.association == store::Association::none) continue;
    upgrade_queued_connect(state.queue, resolved.coalescing_key,
                           store::SignalKind::device_connected, resolved);
  }
  // The poll comes after the rebuild, so it reads with the new index.
  poll_device_status(state, now);
}

void poll_device_status(ObserverState& state, std::int64_t now) {
  record_observed_signals(
      state, device_status_watcher, now,
      state.services.device_status->reread(state.current_key, state.index, now));
}

void reread_displays(ObserverState& state, std::int64_t now) {
  record_observed_signals(state, display_watcher_name, now,
                          state.services.displays->reread(state.current_key, state.index, now));
}

// Displays first, then device status, both with the current key.
void take_baselines(ObserverState& state) {
  state.services.displays->take_baseline(state.current_key);
  state.services.device_status->take_baseline(state.current_key);
}

}  // namespace ambertide::observe
