/*
 * Produces the tray texts from the observation flag and the open count, and pushes them to the
 * icon held in the state.
 */
#include "app/tray_refresh.h"

#include <memory>
#include <optional>

namespace ambertide::app {

std::string status_item_text(bool observing) {
  return observing ? "Local observation: Active" : "Local observation: Paused";
}

std::string toggle_item_text(bool observing) {
  return observing ? "Pause observation" : "Resume observation";
}

std::string suggestions_item_text(std::uint64_t open_count) {
  if (open_count == 0) return "No suggestions";
  return "Suggestions (" + std::to_string(open_count) + ")";
}

std::string tray_tooltip(bool observing, std::uint64_t open_count) {
  std::string text =
      observing ? "Ambertide \u2014 observing" : "Ambertide \u2014 observation paused";
  // A count of 1 adds " · 1 suggestion" and a count of 3 adds " · 3 suggestions"; zero adds
  // nothing.
  if (open_count > 0) {
    text += " \u00B7 " + std::to_string(open_count) + " suggestion";
    if (open_count != 1) text += "s";
  }
  return text;
}

void refresh_tray(platform::AppHandle& /*app*/, AppState& state, bool observing,
                  std::uint64_t open_count) {
  try {
    // An empty slot gives a null pointer, so the check below covers both a missing tray and a
    // failed read of the slot.
    auto handle = state.tray.with([](std::optional<TrayHandles>& slot) {
      return slot ? slot->icon : std::shared_ptr<platform::TrayIcon>();
    });
    if (!handle || !*handle) return;
    platform::TrayIcon& icon = **handle;
    (void)icon.set_item_text(tray_item::status, status_item_text(observing));
    (void)icon.set_item_text(tray_item::toggle, toggle_item_text(observing));
    (void)icon.set_item_text(tray_item::suggestions, suggestions_item_text(open_count));
    (void)icon.set_item_enabled(tray_item::suggestions, open_count > 0);
    (void)icon.set_tooltip(tray_tooltip(observing, open_count));
  } catch (...) {
    // A posted task: a failed refresh leaves the old texts.
  }
}

}  // namespace ambertide::app
