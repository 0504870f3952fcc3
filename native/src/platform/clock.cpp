/*
 * Supplies the default Clock: a stateless implementation whose two readings go straight to the
 * operating-system clock functions.
 */
#include "platform/clock.h"

namespace ambertide::platform {

namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return system_now_ms(); }
  std::int64_t ms_since_boot() const override { return system_ms_since_boot(); }
};

}  // namespace

std::unique_ptr<Clock> make_system_clock() { return std::make_unique<SystemClock>(); }

}  // namespace ambertide::platform
