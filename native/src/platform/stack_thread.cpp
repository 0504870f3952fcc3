/*
 * Runs a status-returning body and turns any exception escaping it into a failed status.
 */
#include "platform/stack_thread.h"

#include <exception>

namespace ambertide::platform {

util::Status run_guarded(const std::function<util::Status()>& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    return util::fail(e.what());
  } catch (...) {
    return util::fail("unknown failure");
  }
}

}  // namespace ambertide::platform
