// The tray icon on Windows: Shell_NotifyIconW with a hidden window of its own
// that receives the icon's messages and the menu's commands. Both live on the
// thread that creates the tray (the shell's main thread), whose message loop
// dispatches them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/tray.h"
#include "util/result.h"

namespace ambertide::platform {

// The shells call this from AppHandle::create_tray. Errors: "could not create
// the tray window: ...", "could not read the tray image: ...", "could not
// create the tray menu: ...", "could not add the tray icon".
util::Result<std::shared_ptr<TrayIcon>> create_win32_tray(TraySpec spec);

class Win32Tray final : public TrayIcon {
 public:
  // The message the icon sends to the window (Shell_NotifyIconW's uCallbackMessage).
  static constexpr unsigned callback_message = 0x8000 + 0x2A;  // WM_APP + 42
  static constexpr unsigned icon_id = 1;

  ~Win32Tray() override;
  Win32Tray(const Win32Tray&) = delete;
  Win32Tray& operator=(const Win32Tray&) = delete;

  util::Status set_item_text(std::string_view item_id, std::string_view text) override;
  util::Status set_item_enabled(std::string_view item_id, bool enabled) override;
  util::Status set_tooltip(std::string_view text) override;

  void* window() const { return window_; }  // HWND
  void* menu() const { return menu_; }      // HMENU
  // The command id of a menu item, as WM_COMMAND carries it; 0 when unknown.
  unsigned command_of(std::string_view item_id) const;

  // Runs inside the window procedure; true when the message was the tray's.
  bool handle_message(unsigned message, std::uintptr_t wparam, std::intptr_t lparam);

 private:
  friend util::Result<std::shared_ptr<TrayIcon>> create_win32_tray(TraySpec spec);
  explicit Win32Tray(TraySpec spec);

  bool add_icon();
  void show_menu();

  TraySpec spec_;
  void* window_ = nullptr;  // HWND
  void* menu_ = nullptr;    // HMENU
  void* icon_ = nullptr;    // HICON
  std::wstring tooltip_;
  std::map<std::string, unsigned, std::less<>> commands_;
  unsigned taskbar_created_ = 0;
};

}  // namespace ambertide::platform
