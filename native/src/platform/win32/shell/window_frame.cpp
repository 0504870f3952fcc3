/*
 * Turns the configured client sizes, given in logical pixels, into physical outer window sizes for
 * a DPI. outer_size scales the client size and adds the frame of main_window_style at that DPI.
 * initial_window_rect centres that size in the primary work area. limit_window_size makes the
 * configured minimum the tracking minimum, cut to the monitor's work area. follow_dpi_change
 * applies the rectangle Windows suggests after a DPI change.
 */
#include "platform/win32/shell/window_frame.h"

#include "platform/win32/program_resources.h"
#include "platform/window_placement.h"

namespace ambertide::platform::win32 {

namespace {

// The client size is scaled for dpi, then AdjustWindowRectExForDpi grows it by the borders and
// caption of main_window_style, with no menu and no extended style.
PixelSize outer_size(int client_width, int client_height, UINT dpi) {
  RECT rect{0, 0, scale_for_dpi(client_width, dpi), scale_for_dpi(client_height, dpi)};
  AdjustWindowRectExForDpi(&rect, main_window_style, FALSE, 0, dpi);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

PixelRect pixel_rect(const RECT& rect) {
  return {rect.left, rect.top, rect.right, rect.bottom};
}

// GetDpiForWindow returns zero on failure; the default screen DPI of 96 is used instead.
UINT window_dpi(HWND window) {
  const UINT dpi = GetDpiForWindow(window);
  return dpi == 0 ? USER_DEFAULT_SCREEN_DPI : dpi;
}

}  // namespace

HICON load_program_icon(HINSTANCE instance, int metric) {
  const int side = GetSystemMetrics(metric);
  // Shared: the system owns it, and the class keeps it for the process's life.
  return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(AMBERTIDE_ICON_ID), IMAGE_ICON,
                                       side, side, LR_DEFAULTCOLOR | LR_SHARED));
}

RECT initial_window_rect(const ShellConfig& config) {
  // With per-monitor awareness this is the primary monitor's DPI, where the
  // window opens.
  const UINT dpi = GetDpiForSystem();
  const PixelSize outer = outer_size(config.width, config.height, dpi);
  // work is preset to the outer size at the origin. If SPI_GETWORKAREA fails, the window is
  // centred within its own size and so opens at the top-left.
  RECT work{0, 0, outer.width, outer.height};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const PixelRect placed = centred_in_work_area(outer, pixel_rect(work));
  return {placed.left, placed.top, placed.right, placed.bottom};
}

void limit_window_size(HWND window, const ShellConfig& config, MINMAXINFO& limits) {
  const PixelSize minimum = outer_size(config.min_width, config.min_height, window_dpi(window));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  PixelSize fitted = minimum;
  // When the monitor's information cannot be read, the unclipped minimum is used as it is.
  if (GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor) != FALSE) {
    fitted = minimum_within_work_area(minimum, pixel_rect(monitor.rcWork));
  }
  limits.ptMinTrackSize.x = fitted.width;
  limits.ptMinTrackSize.y = fitted.height;
}

// The window moves and resizes to the suggested rectangle, leaving its z-order and activation
// unchanged.
void follow_dpi_change(HWND window, const RECT& suggested) {
  SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace ambertide::platform::win32
