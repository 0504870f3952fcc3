/*
 * Reads wall-clock time as Unix milliseconds, and milliseconds since boot, from Windows.
 */
#include <windows.h>

#include "platform/clock.h"

namespace ambertide::platform {

std::int64_t system_now_ms() {
  FILETIME ft{};
  GetSystemTimePreciseAsFileTime(&ft);
  // The two 32-bit halves are joined high-first into the 64-bit file time.
  return filetime_to_unix_ms((static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) |
                             ft.dwLowDateTime);
}

std::int64_t system_ms_since_boot() { return static_cast<std::int64_t>(GetTickCount64()); }

}  // namespace ambertide::platform
