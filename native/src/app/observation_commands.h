// The observation switch and its status, and clearing the local history.
// Each opens its own store for the one operation and closes it before it
// notifies or answers; every failure is the failing operation's text.
#pragma once

#include "app/app_state.h"
#include "app/command_context.h"
#include "app/records.h"
#include "app/tray.h"
#include "util/result.h"

namespace ambertide::app {

inline constexpr std::int64_t day_ms = 86'400'000;

// Prunes old signals and suggestions first, so every status request keeps the
// history within its retention.
util::Result<ObservationStatus> observation_status(AppState& state);

// Stores the setting, starts or stops the observer, refreshes the tray and
// emits "observation-changed", also when the value was already in force. When
// the observer cannot start the setting stays written. Main thread only (the
// tray is refreshed here). Also the tray menu's observation item.
util::Result<ObservationStatus> apply_observation(CommandContext& context, bool enabled);
util::Result<ObservationStatus> set_observation(CommandContext& context, bool enabled);

// Deletes signals, diagnostics and every suggestion that is not confirmed,
// resets a running observer and tells the page the new suggestion count.
util::Result<ObservationStatus> clear_observations(CommandContext& context);

// The tray menu's view of the switch: the stored setting and apply_observation.
TrayActions tray_actions(CommandContext& context);

}  // namespace ambertide::app
