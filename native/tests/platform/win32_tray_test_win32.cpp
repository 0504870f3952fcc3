// The Windows tray under Wine (run the suite under xvfb-run: Wine needs an X
// display for any window, and its notification area lives on that display).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <string>
#include <vector>

#include "embedded/app_icon_png.h"
#include "platform/win32/win32_tray.h"
#include "support/wine.h"

namespace ambertide::platform {
namespace {

// Skips when test::wine_without_display() reports true, because the tray needs Wine to reach an X
// display.
#define SKIP_WITHOUT_DISPLAY() \
  if (test::wine_without_display()) GTEST_SKIP() << "Wine has no X display for the tray"

// Keeps the menu ids and icon events in the order they arrive; each test declares it before the
// tray, so it outlives the handlers that hold a reference to it.
struct Recorded {
  std::vector<std::string> items;
  std::vector<TrayIconEvent> events;
};

TraySpec spec(Recorded& recorded) {
  TraySpec spec;
  spec.id = "main";
  spec.png = embedded::app_icon_png;
  spec.tooltip = "Ambertide \u2014 observation paused";
  spec.menu = {{"open", "Open Ambertide", true},
               {"", "", true},
               {"status", "Local observation: Paused", false},
               {"suggestions", "No suggestions", false},
               {"quit", "Quit Ambertide", true}};
  spec.on_menu = [&recorded](std::string_view id) { recorded.items.emplace_back(id); };
  spec.on_icon = [&recorded](TrayIconEvent event) { recorded.events.push_back(event); };
  return spec;
}

Win32Tray& win32(const std::shared_ptr<TrayIcon>& tray) {
  return *static_cast<Win32Tray*>(tray.get());
}

// The text is cut to 127 characters, and an item that does not exist leaves the buffer zeroed,
// giving an empty string.
std::wstring item_text(HMENU menu, unsigned command) {
  wchar_t text[128] = {};
  GetMenuStringW(menu, command, text, 128, MF_BYCOMMAND);
  return text;
}

bool item_enabled(HMENU menu, unsigned command) {
  // An item counts as enabled only when neither the grayed nor the disabled bit is set.
  return (GetMenuState(menu, command, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED)) == 0;
}

// Shell_NotifyIconW finds an icon by its window and id; uFlags stays zero so each caller sets only
// what it means to change.
NOTIFYICONDATAW icon_data(const Win32Tray& tray) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = static_cast<HWND>(tray.window());
  data.uID = Win32Tray::icon_id;
  return data;
}

TEST(Win32Tray, BuildsTheMenuInOrderWithSeparatorsAndStates) {
  SKIP_WITHOUT_DISPLAY();
  Recorded recorded;
  auto tray = create_win32_tray(spec(recorded));
  ASSERT_TRUE(tray) << tray.error();
  const auto menu = static_cast<HMENU>(win32(*tray).menu());
  ASSERT_EQ(GetMenuItemCount(menu), 5);
  // Position 1 is the spec's empty-id entry, which must be a separator.
  EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  const unsigned open = win32(*tray).command_of("open");
  const unsigned status = win32(*tray).command_of("status");
  EXPECT_EQ(item_text(menu, open), L"Open Ambertide");
  EXPECT_TRUE(item_enabled(menu, open));
  EXPECT_EQ(item_text(menu, status), L"Local observation: Paused");
  EXPECT_FALSE(item_enabled(menu, status));
  // An unknown id gives 0, so 0 is never the command of a real item.
  EXPECT_EQ(win32(*tray).command_of("nothing"), 0u);
  // The window exists only to receive the tray's messages and is never shown.
  EXPECT_FALSE(IsWindowVisible(static_cast<HWND>(win32(*tray).window())));
}

TEST(Win32Tray, ChangesTextsStatesAndTheTooltip) {
  SKIP_WITHOUT_DISPLAY();
  Recorded recorded;
  auto tray = create_win32_tray(spec(recorded));
  ASSERT_TRUE(tray) << tray.error();
  const auto menu = static_cast<HMENU>(win32(*tray).menu());
  const unsigned suggestions = win32(*tray).command_of("suggestions");

  ASSERT_TRUE((*tray)->set_item_text("suggestions", "Suggestions (2)"));
  ASSERT_TRUE((*tray)->set_item_enabled("suggestions", true));
  EXPECT_EQ(item_text(menu, suggestions), L"Suggestions (2)");
  EXPECT_TRUE(item_enabled(menu, suggestions));
  ASSERT_TRUE((*tray)->set_item_enabled("suggestions", false));
  EXPECT_FALSE(item_enabled(menu, suggestions));
  // Windows reads a single & in a menu text as a mnemonic prefix, so the tray stores it doubled to
  // show it as written; the raw text below reads "&&".
  ASSERT_TRUE((*tray)->set_item_text("open", "Tom & Jerry"));  // shown as written
  wchar_t raw[64] = {};
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = raw;
  info.cch = 64;
  GetMenuItemInfoW(menu, win32(*tray).command_of("open"), FALSE, &info);
  EXPECT_EQ(std::wstring(raw), L"Tom && Jerry");

  EXPECT_FALSE((*tray)->set_item_text("nothing", "x"));
  EXPECT_FALSE((*tray)->set_item_enabled("nothing", true));
  EXPECT_TRUE((*tray)->set_tooltip("Ambertide \u2014 observing \u00b7 2 suggestions"));
  // Text longer than the tip can hold still succeeds.
  EXPECT_TRUE((*tray)->set_tooltip(std::string(300, 'x')));  // cut to what the tip holds
}

TEST(Win32Tray, IconMessagesBecomeEvents) {
  SKIP_WITHOUT_DISPLAY();
  Recorded recorded;
  auto tray = create_win32_tray(spec(recorded));
  ASSERT_TRUE(tray) << tray.error();
  const auto window = static_cast<HWND>(win32(*tray).window());
  for (UINT mouse : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_MBUTTONUP, WM_MOUSEMOVE}) {
    // The tray's callback carries the icon id in wParam and the mouse message in lParam.
    SendMessageW(window, Win32Tray::callback_message, Win32Tray::icon_id, mouse);
  }
  // A different icon id is ignored, which is why five events are recorded for six messages.
  SendMessageW(window, Win32Tray::callback_message, Win32Tray::icon_id + 1, WM_LBUTTONUP);
  using Kind = TrayIconEvent::Kind;
  ASSERT_EQ(recorded.events.size(), 5u);
  EXPECT_EQ(recorded.events[0].kind, Kind::button_down);
  EXPECT_EQ(recorded.events[1].kind, Kind::button_up);
  EXPECT_EQ(recorded.events[1].button, MouseButton::left);
  EXPECT_EQ(recorded.events[2].kind, Kind::double_click);
  // The middle button's release gives the same kind as the left one's, told apart only by the
  // button.
  EXPECT_EQ(recorded.events[3].kind, Kind::button_up);
  EXPECT_EQ(recorded.events[3].button, MouseButton::middle);
  EXPECT_EQ(recorded.events[4].kind, Kind::move);
}

TEST(Win32Tray, MenuCommandsReachTheHandlerByItemId) {
  SKIP_WITHOUT_DISPLAY();
  Recorded recorded;
  auto tray = create_win32_tray(spec(recorded));
  ASSERT_TRUE(tray) << tray.error();
  const auto window = static_cast<HWND>(win32(*tray).window());
  // WM_COMMAND carries the command id in wParam; the unknown 999 reaches no handler.
  SendMessageW(window, WM_COMMAND, win32(*tray).command_of("quit"), 0);
  SendMessageW(window, WM_COMMAND, win32(*tray).command_of("open"), 0);
  SendMessageW(window, WM_COMMAND, 999, 0);
  EXPECT_EQ(recorded.items, (std::vector<std::string>{"quit", "open"}));
}

TEST(Win32Tray, TheIconReturnsWhenTheTaskbarIsCreatedAgain) {
  SKIP_WITHOUT_DISPLAY();
  Recorded recorded;
  auto tray = create_win32_tray(spec(recorded));
  ASSERT_TRUE(tray) << tray.error();
  auto data = icon_data(win32(*tray));
  data.uFlags = NIF_TIP;
  // While the icon is present, NIM_MODIFY succeeds.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));

  // As if Explorer had restarted: the icon is gone until the broadcast.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  // NIM_MODIFY fails once the icon is deleted, which proves it is gone.
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
  // RegisterWindowMessageW returns the same id for the same name, so this is the message the
  // taskbar broadcasts, and the tray must add its icon back on it.
  SendMessageW(static_cast<HWND>(win32(*tray).window()), RegisterWindowMessageW(L"TaskbarCreated"),
               0, 0);
  EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
}

TEST(Win32Tray, DestroyingTheTrayRemovesTheIcon) {
  SKIP_WITHOUT_DISPLAY();
  Recorded recorded;
  auto tray = create_win32_tray(spec(recorded));
  ASSERT_TRUE(tray) << tray.error();
  auto data = icon_data(win32(*tray));
  const HWND window = static_cast<HWND>(win32(*tray).window());
  // Destroying the tray must destroy its window and delete its icon, so afterwards the icon cannot
  // be modified.
  tray->reset();
  EXPECT_FALSE(IsWindow(window));
  data.uFlags = NIF_TIP;
  EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
}

TEST(Win32Tray, AnImageThatIsNotAPngIsRefused) {
  SKIP_WITHOUT_DISPLAY();
  Recorded recorded;
  auto bad = spec(recorded);
  // Eight bytes without a PNG signature, which the tray must refuse with an error rather than
  // show.
  static constexpr std::uint8_t not_png[] = {1, 2, 3, 4, 5, 6, 7, 8};
  bad.png = not_png;
  auto tray = create_win32_tray(std::move(bad));
  ASSERT_FALSE(tray);
  EXPECT_TRUE(tray.error().starts_with("could not read the tray image")) << tray.error();
}

}  // namespace
}  // namespace ambertide::platform
