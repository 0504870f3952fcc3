/*
 * Reads the wall clock as Unix milliseconds, and the boot clock, which keeps counting through
 * suspend, as milliseconds since boot.
 */
#include <time.h>

#include "platform/clock.h"

namespace ambertide::platform {

std::int64_t system_now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return timespec_to_unix_ms(ts.tv_sec, ts.tv_nsec);
}

std::int64_t system_ms_since_boot() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace ambertide::platform
