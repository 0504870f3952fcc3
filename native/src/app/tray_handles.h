// The tray icon kept in the application state. Its menu items are addressed by
// id through the icon, so one shared handle serves the icon and the items;
// refreshes copy it under the lock and use the copy after releasing it.
#pragma once

#include <memory>
#include <string_view>

#include "platform/tray.h"

namespace ambertide::app {

// Ids of the tray icon and of its menu items.
namespace tray_item {
inline constexpr std::string_view open = "open";
inline constexpr std::string_view status = "status";
inline constexpr std::string_view toggle = "toggle";
inline constexpr std::string_view scan = "scan";
inline constexpr std::string_view suggestions = "suggestions";
inline constexpr std::string_view quit = "quit";
}  // namespace tray_item
inline constexpr std::string_view tray_id = "main";

struct TrayHandles {
  std::shared_ptr<platform::TrayIcon> icon;
};

}  // namespace ambertide::app
