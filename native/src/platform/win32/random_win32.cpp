/*
 * Fills the buffer from the system-preferred random generator. It works in chunks of at most
 * ULONG's maximum, so buffers larger than one call accepts are still covered.
 */
#include <windows.h>
// <bcrypt.h> needs the types of <windows.h> first.
#include <bcrypt.h>

#include <cstdio>
#include <limits>

#include "platform/random.h"

namespace ambertide::platform {

util::Status system_random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const std::size_t chunk =
        std::min<std::size_t>(out.size() - filled, std::numeric_limits<ULONG>::max());
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + filled, static_cast<ULONG>(chunk),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS is an error code, shown in the message as eight hex digits.
    if (status < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "BCryptGenRandom failed (status 0x%08lX)",
                    static_cast<unsigned long>(status));
      return util::fail(text);
    }
    filled += chunk;
  }
  return {};
}

}  // namespace ambertide::platform
