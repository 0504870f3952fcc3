// Where the main window goes on screen, in physical pixels: its frame around
// the wanted client area, centred in the work area of the screen and never
// larger than it, so a screen smaller than the window still shows it whole
// (its title bar included).
#pragma once

namespace ambertide::platform {

struct PixelRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const PixelRect&) const = default;
};

struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};

// Logical pixels (96 per inch) at `dpi`, rounded to the nearest pixel.
int scale_for_dpi(int logical, unsigned dpi);

// The window of outer size `window`, cut down to the work area and centred in it.
PixelRect centred_in_work_area(PixelSize window, const PixelRect& work_area);

// The smallest outer size the user may drag the window to: `minimum`, cut down
// to the work area so that the window still fits on a small screen.
PixelSize minimum_within_work_area(PixelSize minimum, const PixelRect& work_area);

}  // namespace ambertide::platform
