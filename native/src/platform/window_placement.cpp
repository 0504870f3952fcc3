/*
 * Pure pixel arithmetic for windows: scaling logical sizes by DPI and fitting a window or its
 * minimum size inside a monitor's work area.
 */
#include "platform/window_placement.h"

#include <algorithm>
#include <cstdint>

namespace ambertide::platform {

int scale_for_dpi(int logical, unsigned dpi) {
  // Adding half of 96 rounds to nearest: 3 at 144 dpi gives (432 + 48) / 96 = 5. The 64-bit
  // product keeps large values from overflowing.
  const std::int64_t scaled = (static_cast<std::int64_t>(logical) * dpi + 48) / 96;
  return static_cast<int>(scaled);
}

PixelRect centred_in_work_area(PixelSize window, const PixelRect& work_area) {
  // A window larger than the area shrinks to it. E.g. 800 wide in a 1920-wide area at left 0 is
  // placed at left 560.
  const int width = std::clamp(window.width, 0, std::max(work_area.width(), 0));
  const int height = std::clamp(window.height, 0, std::max(work_area.height(), 0));
  const int left = work_area.left + (work_area.width() - width) / 2;
  const int top = work_area.top + (work_area.height() - height) / 2;
  return {left, top, left + width, top + height};
}

PixelSize minimum_within_work_area(PixelSize minimum, const PixelRect& work_area) {
  return {std::min(minimum.width, std::max(work_area.width(), 0)),
          std::min(minimum.height, std::max(work_area.height(), 0))};
}

}  // namespace ambertide::platform
