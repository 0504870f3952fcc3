// A clock that tests set and advance by hand.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace ambertide::test {

// Holds two atomic millisecond counts that tests move by hand: `advance` moves wall time and time
// since boot by the same amount, while `set` changes only wall time, so a test can make the wall
// clock jump without boot time moving.
class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(std::int64_t now = 1'700'000'000'000, std::int64_t since_boot = 3'600'000)
      : now_(now), since_boot_(since_boot) {}

  std::int64_t now_ms() const override { return now_; }
  std::int64_t ms_since_boot() const override { return since_boot_; }

  void set(std::int64_t now) { now_ = now; }
  void advance(std::int64_t ms) {
    now_ += ms;
    since_boot_ += ms;
  }

 private:
  std::atomic<std::int64_t> now_;
  std::atomic<std::int64_t> since_boot_;
};

}  // namespace ambertide::test
