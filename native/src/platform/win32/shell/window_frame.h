// The main window's frame: its class icon, and its size in physical pixels
// for a client area given in logical pixels, on the monitor it is on. The
// program declares per-monitor DPI awareness in its manifest, so every size
// is scaled here and again whenever the window moves to a monitor of another DPI.
#pragma once

#include <windows.h>

#include "platform/window_shell.h"

namespace ambertide::platform::win32 {

inline constexpr DWORD main_window_style = WS_OVERLAPPEDWINDOW;

// The program's icon at the size of `metric` (SM_CXICON or SM_CXSMICON);
// null where the executable carries none (tests), and Windows shows its default.
HICON load_program_icon(HINSTANCE instance, int metric);

// Outer rectangle at creation: the configured client size at the system's DPI,
// centred in the primary monitor's work area and cut down to it.
RECT initial_window_rect(const ShellConfig& config);

// Fills the minimum tracking size: the configured minimum client size at the
// window's DPI, cut down to the work area of its monitor.
void limit_window_size(HWND window, const ShellConfig& config, MINMAXINFO& limits);

// WM_DPICHANGED: takes the rectangle Windows suggests for the new DPI.
void follow_dpi_change(HWND window, const RECT& suggested);

}  // namespace ambertide::platform::win32
