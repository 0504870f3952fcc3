#include "platform/replacement_file.h"

#include <array>
#include <cstdint>

#include "platform/random.h"
#include "util/sha256.h"

namespace ambertide::platform {

util::Result<std::filesystem::path> replacement_name(const std::filesystem::path& target) {
  std::array<std::uint8_t, 8> bytes{};
  if (auto random = system_random_bytes(bytes); !random) return util::fail(random.error());
  std::filesystem::path name = target;
  name += ".";
  name += util::to_hex_lower(bytes.data(), bytes.size());
  name += ".tmp";
  return name;
}

}  // namespace ambertide::platform
