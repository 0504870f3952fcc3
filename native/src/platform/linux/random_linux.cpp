#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/random.h"

namespace ambertide::platform {

util::Status system_random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // Blocks only until the kernel's pool is first seeded; short reads and
    // interrupted calls simply continue.
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return util::fail(std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace ambertide::platform
