// The tray on Linux: an AppIndicator (the StatusNotifierItem of the desktop's
// panel) with a GtkMenu. Runs on the GTK main thread.
//
// What AppIndicator cannot do, and so the Linux tray does not:
// - no tooltip: the text is set as the indicator's title, which some panels
//   show on hover and others ignore;
// - no clicks on the icon: the panel opens the menu on any click and reports
//   nothing to the program, so no TrayIconEvent is ever delivered and a left
//   click does not show the window (the menu's "Open Ambertide" does).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/tray.h"
#include "util/result.h"

namespace ambertide::platform {

// The shells call this from AppHandle::create_tray. Errors: "could not open the
// display for the tray", "could not write the tray image: ...".
util::Result<std::shared_ptr<TrayIcon>> create_linux_tray(TraySpec spec);

class LinuxTray final : public TrayIcon {
 public:
  ~LinuxTray() override;
  LinuxTray(const LinuxTray&) = delete;
  LinuxTray& operator=(const LinuxTray&) = delete;

  util::Status set_item_text(std::string_view item_id, std::string_view text) override;
  util::Status set_item_enabled(std::string_view item_id, bool enabled) override;
  util::Status set_tooltip(std::string_view text) override;

  void* indicator() const { return indicator_; }  // AppIndicator*
  void* menu() const { return menu_; }            // GtkMenu*
  // The GtkMenuItem of an item; null when unknown.
  void* item(std::string_view item_id) const;

 private:
  friend util::Result<std::shared_ptr<TrayIcon>> create_linux_tray(TraySpec spec);
  explicit LinuxTray(TraySpec spec);

  // The activate handler's data: the tray and one item's id.
  struct ItemTarget {
    LinuxTray* tray;
    std::string id;
    void* widget;  // GtkMenuItem*
  };

  // GTK's "activate" handler of every item; data is the item's ItemTarget.
  static void on_activate(void* menu_item, void* data);

  TraySpec spec_;
  void* indicator_ = nullptr;  // AppIndicator*
  void* menu_ = nullptr;       // GtkMenu*, one reference of our own
  std::vector<std::unique_ptr<ItemTarget>> items_;
  std::filesystem::path image_folder_;  // private folder holding the icon file
};

}  // namespace ambertide::platform
