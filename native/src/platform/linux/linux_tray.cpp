/*
 * Shows the program's tray icon on Linux by writing the PNG into a fresh temporary folder that
 * serves as an icon theme path, building a GtkMenu from the spec and handing both to an
 * AppIndicator. create_linux_tray is the only way to build a LinuxTray: it checks for a display
 * and a session bus, then fills image_folder_, menu_, items_ and indicator_ in that order. Each
 * item's activate signal carries a pointer to an ItemTarget held in items_, which on_activate uses
 * to call the spec's on_menu with that item's id. The setters find widgets by id through item(),
 * and the destructor releases whatever was built.
 */
#include "platform/linux/linux_tray.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "platform/atomic_write.h"
#include "util/files.h"

namespace ambertide::platform {

namespace {

// The panel looks the icon up by name in the theme folder we give it.
constexpr char icon_name[] = "ambertide-tray";

// Makes a new uniquely named folder and writes the PNG into it as icon_name plus ".png", so the
// panel finds the image under that name in this folder; if the write fails, the folder is removed
// so nothing is left behind.
util::Result<std::filesystem::path> write_image(std::span<const std::uint8_t> png) {
  GError* error = nullptr;
  gchar* folder = g_dir_make_tmp("ambertide-tray-XXXXXX", &error);
  if (folder == nullptr) {
    // The message is copied into a std::string before g_clear_error frees the GError; a null error
    // still yields a text.
    std::string cause = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    return util::fail("could not write the tray image: " + cause);
  }
  std::filesystem::path path(folder);
  // The path holds its own copy of the text, so the GLib string can be freed at once.
  g_free(folder);
  const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
  if (auto written = write_file_atomically(path / (std::string(icon_name) + ".png"), bytes);
      !written) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
    return util::fail("could not write the tray image: " + written.error());
  }
  return path;
}

}  // namespace

LinuxTray::LinuxTray(TraySpec spec) : spec_(std::move(spec)) {}

// Each release is guarded because create_linux_tray can drop a tray it only partly built, for
// example one whose image folder could not be written. The indicator is set passive before its
// reference is dropped, and the final unref balances the reference that create_linux_tray took
// with g_object_ref_sink.
LinuxTray::~LinuxTray() {
  if (indicator_ != nullptr) {
    app_indicator_set_status(APP_INDICATOR(indicator_), APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_ != nullptr) {
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
  }
  if (!image_folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(image_folder_, ignored);
  }
}

// data is an ItemTarget owned by items_ through a unique_ptr, so its address stays fixed for the
// tray's lifetime even as the vector grows; with no on_menu set, activation does nothing.
void LinuxTray::on_activate(void*, void* data) {
  // Runs inside GTK's signal emission: nothing may escape.
  try {
    const auto* target = static_cast<const ItemTarget*>(data);
    if (target->tray->spec_.on_menu) target->tray->spec_.on_menu(target->id);
  } catch (...) {
  }
}

// Linear search over the items in menu order; separators have no ItemTarget and are never found,
// and with duplicate ids the first item wins.
void* LinuxTray::item(std::string_view item_id) const {
  for (const auto& target : items_) {
    if (target->id == item_id) return target->widget;
  }
  return nullptr;
}

util::Status LinuxTray::set_item_text(std::string_view item_id, std::string_view text) {
  void* widget = item(item_id);
  if (widget == nullptr) return util::fail("no tray menu item " + std::string(item_id));
  // The std::string copy supplies the NUL-terminated text GTK needs, which a string_view need not
  // end with.
  gtk_menu_item_set_label(GTK_MENU_ITEM(widget), std::string(text).c_str());
  return {};
}

util::Status LinuxTray::set_item_enabled(std::string_view item_id, bool enabled) {
  void* widget = item(item_id);
  if (widget == nullptr) return util::fail("no tray menu item " + std::string(item_id));
  gtk_widget_set_sensitive(GTK_WIDGET(widget), enabled ? TRUE : FALSE);
  return {};
}

util::Status LinuxTray::set_tooltip(std::string_view text) {
  // AppIndicator has no tooltip; the title is the nearest thing panels show.
  app_indicator_set_title(APP_INDICATOR(indicator_), std::string(text).c_str());
  return {};
}

util::Result<std::shared_ptr<TrayIcon>> create_linux_tray(TraySpec spec) {
  if (!gtk_init_check(nullptr, nullptr))
    return util::fail("could not open the display for the tray");
  // AppIndicator reaches the panel over the session bus and crashes later in
  // the main loop when there is none (servers, CI, a bare X server), so its
  // absence is a tray failure the program runs on without.
  GError* bus_error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
  if (bus == nullptr) {
    std::string cause = bus_error != nullptr ? bus_error->message : "unknown error";
    g_clear_error(&bus_error);
    return util::fail("no session bus for the tray: " + cause);
  }
  g_object_unref(bus);
  // The constructor is private, so the tray is made with new rather than std::make_shared.
  std::shared_ptr<LinuxTray> tray(new LinuxTray(std::move(spec)));

  auto folder = write_image(tray->spec_.png);
  // Returning here drops the tray, and its destructor finds nothing but the empty folder path to
  // clean up.
  if (!folder) return util::fail(folder.error());
  tray->image_folder_ = *folder;

  GtkWidget* menu = gtk_menu_new();
  // gtk_menu_new returns a floating reference; sinking it gives the tray a reference of its own
  // that the destructor releases.
  g_object_ref_sink(menu);
  tray->menu_ = menu;
  for (const auto& entry : tray->spec_.menu) {
    // An entry with an empty id becomes a separator and gets no ItemTarget, so it cannot be
    // changed later.
    if (entry.id.empty()) {
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
      continue;
    }
    GtkWidget* widget = gtk_menu_item_new_with_label(entry.text.c_str());
    gtk_widget_set_sensitive(widget, entry.enabled ? TRUE : FALSE);
    auto target = std::make_unique<LinuxTray::ItemTarget>(
        LinuxTray::ItemTarget{tray.get(), entry.id, widget});
    g_signal_connect(widget, "activate", G_CALLBACK(&LinuxTray::on_activate), target.get());
    tray->items_.push_back(std::move(target));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  // Items are created hidden; without this the menu would open empty.
  gtk_widget_show_all(menu);

  const std::string indicator_id = "ambertide-ruveriduz-" + tray->spec_.id;
  const std::string theme_path = util::path_text(tray->image_folder_);
  // icon_name is looked up in theme_path, the folder write_image filled, so the PNG written there
  // is the icon shown.
  AppIndicator* indicator =
      app_indicator_new_with_path(indicator_id.c_str(), icon_name,
                                  APP_INDICATOR_CATEGORY_APPLICATION_STATUS, theme_path.c_str());
  tray->indicator_ = indicator;
  app_indicator_set_icon_full(indicator, icon_name, "Ambertide");
  app_indicator_set_title(indicator, tray->spec_.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));
  // The indicator is made active only after its icon, title and menu are set.
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::shared_ptr<TrayIcon>(std::move(tray));
}

}  // namespace ambertide::platform
