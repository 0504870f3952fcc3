/*
 * Checks the FILETIME and timespec conversions to Unix milliseconds, including clamping before the
 * epoch, and that the system clock gives plausible values.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace ambertide::platform {
namespace {

TEST(Clock, FiletimeConversionTruncatesAndClampsBefore1970) {
  constexpr std::uint64_t epoch = 116444736000000000ULL;
  EXPECT_EQ(filetime_to_unix_ms(epoch), 0);
  EXPECT_EQ(filetime_to_unix_ms(epoch - 1), 0);
  EXPECT_EQ(filetime_to_unix_ms(0), 0);
  // At 100 ns per tick, 10 000 000 ticks plus 19 999 ticks is 1 s plus 1.9999 ms, which truncates
  // to 1001 ms.
  EXPECT_EQ(filetime_to_unix_ms(epoch + 10'000'000ULL + 19'999), 1001);
  EXPECT_EQ(timespec_to_unix_ms(-1, 999'999'999), 0);
  EXPECT_EQ(timespec_to_unix_ms(2, 5'999'999), 2005);
}

TEST(Clock, SystemClockIsPlausible) {
  auto clock = make_system_clock();
  EXPECT_GT(clock->now_ms(), 1'577'836'800'000);
  EXPECT_GE(clock->ms_since_boot(), 0);
}

}  // namespace
}  // namespace ambertide::platform
