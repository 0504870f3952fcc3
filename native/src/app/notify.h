// Telling the page and the tray that the open-suggestion count may have
// changed. Safe from any thread: the tray is refreshed by a task posted to the
// main thread, never touched here.
#pragma once

#include <cstdint>

#include "app/app_state.h"
#include "platform/app_handle.h"

namespace ambertide::app {

// Emits "suggestions-changed" {"open":n}, then posts the tray refresh with the
// current observing flag; never waits for the main thread.
void notify_suggestions_changed(platform::AppHandle& app, AppState& state,
                                std::uint64_t open_count);

void show_main_window(platform::AppHandle& app);

}  // namespace ambertide::app
