#include "platform/window_placement.h"

#include <gtest/gtest.h>

namespace ambertide::platform {
namespace {

TEST(WindowPlacement, LogicalPixelsScaleWithTheDpi) {
  const struct {
    int logical;
    unsigned dpi;
    int pixels;
  } cases[] = {
      {1040, 96, 1040}, {1040, 120, 1300}, {1040, 144, 1560},
      {720, 192, 1440}, {520, 168, 910},   {1, 144, 2},  // 1.5 rounds up
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scale_for_dpi(c.logical, c.dpi), c.pixels) << c.logical << " at " << c.dpi;
  }
}

TEST(WindowPlacement, TheWindowIsCentredInTheWorkAreaAndNeverLargerThanIt) {
  const struct {
    PixelSize window;
    PixelRect work;
    PixelRect placed;
  } cases[] = {
      // A large screen: centred, whole size.
      {{1056, 759}, {0, 0, 1920, 1040}, {432, 140, 1488, 899}},
      // 1024 x 768 with a task bar: cut to the work area's width and height.
      {{1056, 759}, {0, 0, 1024, 728}, {0, 0, 1024, 728}},
      // Exactly fitting.
      {{1024, 728}, {0, 0, 1024, 728}, {0, 0, 1024, 728}},
      // A work area that does not start at the origin (task bar on the left, second monitor).
      {{800, 600}, {-1280, 40, 0, 1024}, {-1040, 232, -240, 832}},
      // Narrow but tall: only the width is cut.
      {{1056, 759}, {0, 0, 900, 1600}, {0, 420, 900, 1179}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(centred_in_work_area(c.window, c.work), c.placed)
        << c.window.width << "x" << c.window.height << " in " << c.work.width() << "x"
        << c.work.height();
  }
}

TEST(WindowPlacement, TheMinimumSizeYieldsToASmallerWorkArea) {
  EXPECT_EQ(minimum_within_work_area({736, 559}, {0, 0, 1920, 1040}), (PixelSize{736, 559}));
  EXPECT_EQ(minimum_within_work_area({1104, 839}, {0, 0, 1024, 728}), (PixelSize{1024, 728}));
  EXPECT_EQ(minimum_within_work_area({736, 559}, {0, 0, 640, 1000}), (PixelSize{640, 559}));
}

}  // namespace
}  // namespace ambertide::platform
