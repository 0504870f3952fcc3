// The system clock: wall time and time since boot, in milliseconds.
#pragma once

#include <cstdint>
#include <memory>

namespace ambertide::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Unix time in milliseconds; 0 for any time before 1970.
  virtual std::int64_t now_ms() const = 0;
  // Milliseconds since the computer started (including sleep).
  virtual std::int64_t ms_since_boot() const = 0;
};

// Reads the operating system's clocks directly.
std::int64_t system_now_ms();
std::int64_t system_ms_since_boot();

std::unique_ptr<Clock> make_system_clock();

// Windows FILETIME ticks (100 ns since 1601-01-01) as Unix milliseconds, 0 before 1970.
constexpr std::int64_t filetime_to_unix_ms(std::uint64_t ticks) {
  constexpr std::uint64_t epoch_ticks = 116444736000000000ULL;  // 1970-01-01 in FILETIME ticks
  if (ticks < epoch_ticks) return 0;
  const std::uint64_t since_epoch = ticks - epoch_ticks;
  // Whole seconds times 1000 plus the sub-second part truncated to milliseconds.
  return static_cast<std::int64_t>((since_epoch / 10000000ULL) * 1000ULL +
                                   (since_epoch % 10000000ULL) / 10000ULL);
}

// A POSIX timespec as Unix milliseconds, 0 before 1970.
constexpr std::int64_t timespec_to_unix_ms(std::int64_t seconds, std::int64_t nanoseconds) {
  if (seconds < 0) return 0;
  return seconds * 1000 + nanoseconds / 1000000;
}

}  // namespace ambertide::platform
