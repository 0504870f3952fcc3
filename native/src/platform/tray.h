// The notification-area icon and its menu. Created by the shell and touched
// only on the main thread; items are addressed by their ids.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace ambertide::platform {

// An empty id makes a separator.
struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};

enum class MouseButton { left, right, middle };

// What the pointer did on the icon. The menu never opens on a left click.
struct TrayIconEvent {
  enum class Kind { button_down, button_up, double_click, enter, move, leave } kind;
  MouseButton button = MouseButton::left;
};

struct TraySpec {
  std::string id;                          // "main"
  std::span<const std::uint8_t> png;       // 32 x 32 RGBA
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  std::function<void(std::string_view item_id)> on_menu;  // main thread
  std::function<void(TrayIconEvent)> on_icon;             // main thread
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual util::Status set_item_text(std::string_view item_id, std::string_view text) = 0;
  virtual util::Status set_item_enabled(std::string_view item_id, bool enabled) = 0;
  virtual util::Status set_tooltip(std::string_view text) = 0;
};

}  // namespace ambertide::platform
