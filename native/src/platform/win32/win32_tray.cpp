/*
 * Shows a tray icon and its popup menu through a hidden top-level window. The window procedure
 * finds the Win32Tray through a pointer kept in the window's user data and passes messages to
 * handle_message. That method turns icon callbacks into TrayIconEvents (a right-button release
 * also opens the menu), maps WM_COMMAND ids back to item ids, and adds the icon again after the
 * taskbar is recreated. create_win32_tray stores each handle in the tray as soon as it exists, so
 * an early failure return drops the shared pointer and the destructor frees whatever was made.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/win32/win32_tray.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <optional>

#include "platform/win32/win32_text.h"

namespace ambertide::platform {

namespace {

constexpr wchar_t window_class_name[] = L"AmbertideTrayWindow";

// The header spells the value as a literal, so this ties it to WM_APP.
static_assert(Win32Tray::callback_message == WM_APP + 42);

// The tip holds 127 units and its NUL; a cut never splits a surrogate pair.
std::wstring tip_text(std::string_view text) {
  std::wstring tip = to_wide(text);
  constexpr std::size_t limit = std::size(NOTIFYICONDATAW{}.szTip) - 1;
  if (tip.size() > limit) {
    std::size_t cut = limit;
    // A high surrogate as the last kept unit would lose its low half, so it is dropped too: with a
    // 127-unit limit and a high surrogate at index 126, the tip keeps 126 units.
    if (tip[cut - 1] >= 0xD800 && tip[cut - 1] <= 0xDBFF) --cut;
    tip.resize(cut);
  }
  return tip;
}

// Menus read "&" as the mark of a keyboard shortcut; texts show it as written.
std::wstring menu_text(std::string_view text) {
  std::wstring shown;
  // E.g. "Save & quit" becomes "Save && quit".
  for (wchar_t c : to_wide(text)) {
    shown.push_back(c);
    if (c == L'&') shown.push_back(L'&');
  }
  return shown;
}

std::optional<TrayIconEvent> icon_event(LPARAM lparam) {
  using Kind = TrayIconEvent::Kind;
  switch (LOWORD(lparam)) {
    case WM_LBUTTONDOWN:
      return TrayIconEvent{Kind::button_down, MouseButton::left};
    case WM_LBUTTONUP:
      return TrayIconEvent{Kind::button_up, MouseButton::left};
    case WM_LBUTTONDBLCLK:
      return TrayIconEvent{Kind::double_click, MouseButton::left};
    case WM_RBUTTONDOWN:
      return TrayIconEvent{Kind::button_down, MouseButton::right};
    case WM_RBUTTONUP:
      return TrayIconEvent{Kind::button_up, MouseButton::right};
    case WM_RBUTTONDBLCLK:
      return TrayIconEvent{Kind::double_click, MouseButton::right};
    case WM_MBUTTONDOWN:
      return TrayIconEvent{Kind::button_down, MouseButton::middle};
    case WM_MBUTTONUP:
      return TrayIconEvent{Kind::button_up, MouseButton::middle};
    case WM_MBUTTONDBLCLK:
      return TrayIconEvent{Kind::double_click, MouseButton::middle};
    // A move has no button of its own and is reported with MouseButton::left.
    case WM_MOUSEMOVE:
      return TrayIconEvent{Kind::move, MouseButton::left};
    default:
      // The classic notification protocol reports no enter or leave.
      return std::nullopt;
  }
}

// Runs inside the operating system's dispatch: nothing may escape.
LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    // lpCreateParams is the tray passed to CreateWindowExW. Messages sent before WM_NCCREATE find
    // no pointer and get the default handling.
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_NCDESTROY) {
      // WM_NCDESTROY is the window's last message; clearing the pointer keeps later messages from
      // reaching a tray that is being destroyed.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    } else if (auto* tray =
                   reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      if (tray->handle_message(message, wparam, lparam)) return 0;
    }
  } catch (...) {
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

// spec_ is declared before tooltip_, so it is already moved in when the tip is computed from it.
Win32Tray::Win32Tray(TraySpec spec) : spec_(std::move(spec)), tooltip_(tip_text(spec_.tooltip)) {}

Win32Tray::~Win32Tray() {
  // The shell knows the icon by window and id, so the icon is removed before the window goes. Each
  // handle may still be null after a failed creation.
  if (window_ != nullptr) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = static_cast<HWND>(window_);
    data.uID = icon_id;
    Shell_NotifyIconW(NIM_DELETE, &data);
    DestroyWindow(static_cast<HWND>(window_));
  }
  if (menu_ != nullptr) DestroyMenu(static_cast<HMENU>(menu_));
  if (icon_ != nullptr) DestroyIcon(static_cast<HICON>(icon_));
}

// Used at creation and again after TaskbarCreated, so it sends the icon, the callback message and
// the tip together.
bool Win32Tray::add_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = static_cast<HWND>(window_);
  data.uID = icon_id;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = callback_message;
  data.hIcon = static_cast<HICON>(icon_);
  // copy writes no NUL; the zeroed struct supplies it, and tooltip_ is already cut to fit.
  tooltip_.copy(data.szTip, std::size(data.szTip) - 1);
  return Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
}

// TrackPopupMenu blocks until the menu closes. A chosen item arrives as WM_COMMAND at the owner
// window and goes through handle_message.
void Win32Tray::show_menu() {
  POINT at{};
  GetCursorPos(&at);
  // Without the foreground the menu would not close when the user clicks elsewhere.
  const HWND window = static_cast<HWND>(window_);
  SetForegroundWindow(window);
  TrackPopupMenu(static_cast<HMENU>(menu_), TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x, at.y, 0,
                 window, nullptr);
  PostMessageW(window, WM_NULL, 0, 0);  // lets the next click reach the menu's owner
}

bool Win32Tray::handle_message(unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
  if (message == callback_message) {
    // The message is still reported as the tray's, so it never reaches DefWindowProcW.
    if (wparam != icon_id) return true;  // the classic protocol: wparam is the icon's id
    const auto event = icon_event(static_cast<LPARAM>(lparam));
    // on_icon receives every event, including the right-button release, before the menu opens.
    if (event && spec_.on_icon) spec_.on_icon(*event);
    if (event && event->kind == TrayIconEvent::Kind::button_up &&
        event->button == MouseButton::right) {
      show_menu();
    }
    return true;
  }
  // A high word of 0 marks a command from a menu. The map is keyed by item id, so the command is
  // found by a linear search; an unknown command is handled and ignored.
  if (message == WM_COMMAND && HIWORD(wparam) == 0) {
    const unsigned command = LOWORD(wparam);
    for (const auto& [id, known] : commands_) {
      if (known == command) {
        if (spec_.on_menu) spec_.on_menu(id);
        break;
      }
    }
    return true;
  }
  // The check against 0 matters: a failed RegisterWindowMessageW leaves 0, which is WM_NULL, and
  // show_menu posts WM_NULL after every menu.
  if (taskbar_created_ != 0 && message == taskbar_created_) {
    // Explorer restarted: its notification area is new and our icon is gone.
    add_icon();
    return true;
  }
  return false;
}

// Command ids start at 1, so 0 never names an item.
unsigned Win32Tray::command_of(std::string_view item_id) const {
  const auto it = commands_.find(item_id);
  return it == commands_.end() ? 0 : it->second;
}

util::Status Win32Tray::set_item_text(std::string_view item_id, std::string_view text) {
  const unsigned command = command_of(item_id);
  if (command == 0) return util::fail("no tray menu item " + std::string(item_id));
  // shown must stay alive until the call, since dwTypeData points into it.
  std::wstring shown = menu_text(text);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_STRING;
  info.dwTypeData = shown.data();
  // FALSE makes command an item id, not a position.
  if (!SetMenuItemInfoW(static_cast<HMENU>(menu_), command, FALSE, &info)) {
    return util::fail("could not change the tray menu: " + last_error_message());
  }
  return {};
}

util::Status Win32Tray::set_item_enabled(std::string_view item_id, bool enabled) {
  const unsigned command = command_of(item_id);
  if (command == 0) return util::fail("no tray menu item " + std::string(item_id));
  const UINT state = MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED);
  // EnableMenuItem returns the previous state, or -1 when no such item exists.
  if (EnableMenuItem(static_cast<HMENU>(menu_), command, state) == static_cast<BOOL>(-1)) {
    return util::fail("no tray menu item " + std::string(item_id));
  }
  return {};
}

util::Status Win32Tray::set_tooltip(std::string_view text) {
  // Stored before NIM_MODIFY, so an icon added again after a taskbar restart uses the new text
  // even if this update fails.
  tooltip_ = tip_text(text);
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = static_cast<HWND>(window_);
  data.uID = icon_id;
  data.uFlags = NIF_TIP;
  tooltip_.copy(data.szTip, std::size(data.szTip) - 1);
  if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return util::fail("could not update the tray icon");
  return {};
}

util::Result<std::shared_ptr<TrayIcon>> create_win32_tray(TraySpec spec) {
  // The constructor is private, so the tray is built with new here, where friendship allows it.
  std::shared_ptr<Win32Tray> tray(new Win32Tray(std::move(spec)));
  const HINSTANCE module = GetModuleHandleW(nullptr);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = tray_window_proc;
  window_class.hInstance = module;
  window_class.lpszClassName = window_class_name;
  if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return util::fail("could not create the tray window: " + last_error_message());
  }
  // A top-level window that is never shown: a message-only window would not
  // hear the "TaskbarCreated" broadcast.
  const HWND window = CreateWindowExW(0, window_class_name, L"Ambertide tray", WS_OVERLAPPED, 0, 0,
                                      0, 0, nullptr, nullptr, module, tray.get());
  if (window == nullptr) {
    return util::fail("could not create the tray window: " + last_error_message());
  }
  tray->window_ = window;
  tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");

  const auto& png = tray->spec_.png;
  const HICON icon =
      CreateIconFromResourceEx(const_cast<PBYTE>(png.data()), static_cast<DWORD>(png.size()), TRUE,
                               0x00030000, 32, 32, LR_DEFAULTCOLOR);
  if (icon == nullptr) return util::fail("could not read the tray image: " + last_error_message());
  tray->icon_ = icon;

  const HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return util::fail("could not create the tray menu: " + last_error_message());
  tray->menu_ = menu;
  // E.g. items open, separator, quit get commands 1 and 2; the separator takes none.
  unsigned next_command = 1;
  for (const auto& item : tray->spec_.menu) {
    BOOL added;
    // An empty id makes a separator; its text and enabled flag are ignored, and it cannot be
    // changed later.
    if (item.id.empty()) {
      added = AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    } else {
      const unsigned command = next_command++;
      // With a duplicate id, emplace keeps the first mapping. The later item still gets its own
      // command, but a click on it matches nothing in commands_, and set_item_* reach only the
      // first.
      tray->commands_.emplace(item.id, command);
      const std::wstring shown = menu_text(item.text);
      added = AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), command,
                          shown.c_str());
    }
    if (!added) return util::fail("could not create the tray menu: " + last_error_message());
  }

  // The icon is added last, after the menu and image exist, so its first message finds everything
  // in place.
  if (!tray->add_icon()) return util::fail("could not add the tray icon");
  return std::shared_ptr<TrayIcon>(std::move(tray));
}

}  // namespace ambertide::platform
