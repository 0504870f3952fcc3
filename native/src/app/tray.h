// The notification-area icon: created once at start-up, paused and without
// suggestions until the first refresh; its menu opens the window, switches
// observation, asks the page to scan or to show the suggestions, and quits.
// Everything here runs on the shell's main thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/tray_handles.h"
#include "platform/app_handle.h"
#include "platform/tray.h"
#include "util/result.h"

namespace ambertide::app {

// What the observation item needs from the rest of the program, handed in so
// that the tray does not depend on the commands: the stored setting (not
// whether the observer runs, so the item can retry a start that failed) and
// the switch shared with the page's set_observation, which also refreshes the
// tray, tells the page and stores the setting. Without the first, the stored
// setting is read from the database.
struct TrayActions {
  std::function<bool()> observation_enabled;
  std::function<util::Status(bool enabled)> apply_observation;
};

// The icon and menu as they are created. The callbacks keep a reference to the
// handle, which the shell owns and keeps alive as long as the tray.
platform::TraySpec tray_spec(platform::AppHandle& app, TrayActions actions);

// Creates the icon through the shell; a failure is the shell's text.
util::Result<TrayHandles> build_tray(platform::AppHandle& app, TrayActions actions);

void on_tray_menu_event(platform::AppHandle& app, const TrayActions& actions,
                        std::string_view item_id);
// Only a left click, reported when the button goes up, shows the window; the
// menu belongs to the right button and the shell opens it.
void on_tray_icon_event(platform::AppHandle& app, platform::TrayIconEvent event);

}  // namespace ambertide::app
