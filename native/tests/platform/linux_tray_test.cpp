// The Linux tray: a real AppIndicator and GTK menu (run under xvfb-run; without
// a display the tests report themselves skipped).
#include "support/linux_only.h"

#ifdef _WIN32
AMBERTIDE_SKIPPED_ON_WINDOWS(LinuxTray)
#else

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "embedded/app_icon_png.h"
#include "platform/linux/linux_tray.h"

namespace ambertide::platform {
namespace {

class LinuxTrayTest : public ::testing::Test {
 protected:
  // gtk_init_check returns false when no display can be opened; the test is then skipped rather
  // than failed.
  void SetUp() override {
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display for GTK";
  }

  // Five items, of which the one with an empty id becomes a separator and the two with false
  // become insensitive.
  TraySpec spec() {
    TraySpec spec;
    spec.id = "main";
    spec.png = embedded::app_icon_png;
    spec.tooltip = "Ambertide \u2014 observation paused";
    spec.menu = {{"open", "Open Ambertide", true},
                 {"", "", true},
                 {"status", "Local observation: Paused", false},
                 {"suggestions", "No suggestions", false},
                 {"quit", "Quit Ambertide", true}};
    // Each lambda captures the fixture, so every tray here is a local of its test and is gone
    // before the fixture is.
    spec.on_menu = [this](std::string_view id) { activated.emplace_back(id); };
    spec.on_icon = [this](TrayIconEvent) { ++icon_events; };
    return spec;
  }

  // Assumes the TrayIcon came from create_linux_tray.
  static LinuxTray& linux_tray(const std::shared_ptr<TrayIcon>& tray) {
    return *static_cast<LinuxTray*>(tray.get());
  }

  // item(id) gives the GTK menu item built for that id.
  static std::string label(LinuxTray& tray, std::string_view id) {
    return gtk_menu_item_get_label(GTK_MENU_ITEM(tray.item(id)));
  }

  static bool sensitive(LinuxTray& tray, std::string_view id) {
    return gtk_widget_get_sensitive(GTK_WIDGET(tray.item(id))) != FALSE;
  }

  std::vector<std::string> activated;
  int icon_events = 0;
};

TEST_F(LinuxTrayTest, BuildsTheMenuInOrder) {
  auto tray = create_linux_tray(spec());
  ASSERT_TRUE(tray) << tray.error();
  auto& linux = linux_tray(*tray);
  GList* children = gtk_container_get_children(GTK_CONTAINER(linux.menu()));
  // One child per spec entry, the separator included, in the spec's order.
  ASSERT_EQ(g_list_length(children), 5u);
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(g_list_nth_data(children, 1)));
  EXPECT_EQ(g_list_nth_data(children, 0), linux.item("open"));
  EXPECT_EQ(g_list_nth_data(children, 4), linux.item("quit"));
  g_list_free(children);
  EXPECT_EQ(label(linux, "status"), "Local observation: Paused");
  EXPECT_FALSE(sensitive(linux, "status"));
  EXPECT_TRUE(sensitive(linux, "open"));

  auto* indicator = APP_INDICATOR(linux.indicator());
  // The indicator shows the tray's own GtkMenu, not a copy.
  EXPECT_EQ(app_indicator_get_menu(indicator), GTK_MENU(linux.menu()));
  EXPECT_EQ(app_indicator_get_status(indicator), APP_INDICATOR_STATUS_ACTIVE);
  // The spec's tooltip becomes the indicator's title, because AppIndicator has no tooltip.
  EXPECT_EQ(std::string(app_indicator_get_title(indicator)), "Ambertide \u2014 observation paused");
}

TEST_F(LinuxTrayTest, TheIconIsTheEmbeddedImageAndGoesWithTheTray) {
  auto tray = create_linux_tray(spec());
  ASSERT_TRUE(tray) << tray.error();
  auto* indicator = APP_INDICATOR(linux_tray(*tray).indicator());
  // The icon is written as "<icon name>.png" in the theme folder the indicator is given, so it can
  // be read back and compared with the embedded PNG.
  const std::filesystem::path folder = app_indicator_get_icon_theme_path(indicator);
  const auto file = folder / (std::string(app_indicator_get_icon(indicator)) + ".png");
  std::ifstream in(file, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), embedded::app_icon_png.begin(),
                         embedded::app_icon_png.end()));
  // Dropping the shared pointer destroys the tray, which must remove the icon's folder with it.
  tray->reset();
  EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(LinuxTrayTest, ChangesTextsStatesAndTitle) {
  auto tray = create_linux_tray(spec());
  ASSERT_TRUE(tray) << tray.error();
  auto& linux = linux_tray(*tray);
  ASSERT_TRUE((*tray)->set_item_text("suggestions", "Suggestions (1)"));
  ASSERT_TRUE((*tray)->set_item_enabled("suggestions", true));
  EXPECT_EQ(label(linux, "suggestions"), "Suggestions (1)");
  EXPECT_TRUE(sensitive(linux, "suggestions"));
  // Changing the tooltip later changes the title as well.
  ASSERT_TRUE((*tray)->set_tooltip("Ambertide \u2014 observing \u00b7 1 suggestion"));
  EXPECT_EQ(std::string(app_indicator_get_title(APP_INDICATOR(linux.indicator()))),
            "Ambertide \u2014 observing \u00b7 1 suggestion");
  // Ids that were never in the menu return false rather than creating an item.
  EXPECT_FALSE((*tray)->set_item_text("nothing", "x"));
  EXPECT_FALSE((*tray)->set_item_enabled("nothing", false));
}

TEST_F(LinuxTrayTest, ActivatedItemsReachTheHandlerByItemId) {
  auto tray = create_linux_tray(spec());
  ASSERT_TRUE(tray) << tray.error();
  auto& linux = linux_tray(*tray);
  // gtk_menu_item_activate emits the activate signal directly, so no display input is needed, and
  // the handler sees ids in activation order.
  gtk_menu_item_activate(GTK_MENU_ITEM(linux.item("quit")));
  gtk_menu_item_activate(GTK_MENU_ITEM(linux.item("open")));
  EXPECT_EQ(activated, (std::vector<std::string>{"quit", "open"}));
  EXPECT_EQ(icon_events, 0);  // AppIndicator reports no clicks on the icon
}

}  // namespace
}  // namespace ambertide::platform

#endif
