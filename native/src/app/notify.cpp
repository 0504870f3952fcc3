#include "app/notify.h"

#include <string>

#include "app/tray_refresh.h"

namespace ambertide::app {

void notify_suggestions_changed(platform::AppHandle& app, AppState& state,
                                std::uint64_t open_count) {
  try {
    (void)app.emit("suggestions-changed", "{\"open\":" + std::to_string(open_count) + "}");
    const bool observing = state.observing.load();
    (void)app.post_to_main(
        [&app, &state, observing, open_count] { refresh_tray(app, state, observing, open_count); });
  } catch (...) {
    // Runs on the observer thread too: a failed notification is only skipped.
  }
}

void show_main_window(platform::AppHandle& app) {
  app.show_main_window();
}

}  // namespace ambertide::app
