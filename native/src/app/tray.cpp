/*
 * Builds the tray icon and routes its events. tray_spec describes the icon and its first menu,
 * build_tray hands that description to the shell, and the two handlers map menu ids and clicks to
 * window, page and exit actions. The first texts are the ones tray_refresh gives for paused with
 * no suggestions, so a later refresh replaces them item by item.
 */
#include "app/tray.h"

#include <iostream>
#include <string>

#include "app/store_access.h"
#include "app/tray_refresh.h"
#include "embedded/app_icon_png.h"

namespace ambertide::app {

platform::TraySpec tray_spec(platform::AppHandle& app, TrayActions actions) {
  platform::TraySpec spec;
  spec.id = std::string(tray_id);
  spec.png = embedded::app_icon_png;
  // Created paused with no suggestions; the first refresh sets the real state.
  spec.tooltip = tray_tooltip(false, 0);
  // The third field is whether an item is enabled. The status line never is, and the suggestions
  // item starts disabled until a refresh sees a count above zero.
  spec.menu = {
      {std::string(tray_item::open), "Open Ambertide", true},
      {"", "", true},
      {std::string(tray_item::status), status_item_text(false), false},
      {std::string(tray_item::toggle), toggle_item_text(false), true},
      {std::string(tray_item::scan), "Scan devices", true},
      {std::string(tray_item::suggestions), suggestions_item_text(0), false},
      {"", "", true},
      {std::string(tray_item::quit), "Quit Ambertide", true},
  };
  spec.on_menu = [&app, actions = std::move(actions)](std::string_view item_id) {
    on_tray_menu_event(app, actions, item_id);
  };
  spec.on_icon = [&app](platform::TrayIconEvent event) { on_tray_icon_event(app, event); };
  return spec;
}

util::Result<TrayHandles> build_tray(platform::AppHandle& app, TrayActions actions) {
  auto icon = app.create_tray(tray_spec(app, std::move(actions)));
  if (!icon) return util::fail(icon.error());
  return TrayHandles{std::move(*icon)};
}

void on_tray_menu_event(platform::AppHandle& app, const TrayActions& actions,
                        std::string_view item_id) {
  if (item_id == tray_item::toggle) {
    // With no reader handed in, the setting comes from the database, which gives false on any
    // error; a failed read therefore turns observation on.
    const bool enabled =
        actions.observation_enabled ? actions.observation_enabled() : observation_enabled();
    // Without a switch the item does nothing.
    if (!actions.apply_observation) return;
    // The new state is the opposite of the stored setting; a failure is only logged.
    if (auto applied = actions.apply_observation(!enabled); !applied) {
      std::cerr << "observation toggle failed: " << applied.error() << "\n";
    }
  } else if (item_id == tray_item::open) {
    app.show_main_window();
  } else if (item_id == tray_item::scan) {
    // The window first, so the page is visible when it reacts.
    app.show_main_window();
    (void)app.emit("scan-requested", "null");
  } else if (item_id == tray_item::suggestions) {
    app.show_main_window();
    (void)app.emit("open-suggestions", "null");
  } else if (item_id == tray_item::quit) {
    app.request_exit(0);
  }
  // Anything else (the disabled status line) does nothing.
}

void on_tray_icon_event(platform::AppHandle& app, platform::TrayIconEvent event) {
  if (event.kind == platform::TrayIconEvent::Kind::button_up &&
      event.button == platform::MouseButton::left) {
    app.show_main_window();
  }
}

}  // namespace ambertide::app
