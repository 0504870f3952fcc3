// The tray texts that follow the observation state and the open-suggestion
// count, and their refresh. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "app/app_state.h"
#include "platform/app_handle.h"

namespace ambertide::app {

std::string status_item_text(bool observing);
std::string toggle_item_text(bool observing);
// "No suggestions" or "Suggestions (n)".
std::string suggestions_item_text(std::uint64_t open_count);
// The base text and, with suggestions waiting, " · n suggestion(s)".
std::string tray_tooltip(bool observing, std::uint64_t open_count);

// Updates the items and the tooltip; without a tray (or with a poisoned slot)
// nothing happens. Each failed update is ignored and the next one still runs.
void refresh_tray(platform::AppHandle& app, AppState& state, bool observing,
                  std::uint64_t open_count);

}  // namespace ambertide::app
