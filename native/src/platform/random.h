// Random bytes from the operating system's cryptographic source. There is no
// fallback: identifiers made from these bytes must never come from a weaker
// generator, so a failure is reported instead.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "util/result.h"

namespace ambertide::platform {

// Fills the whole buffer or fails with the system's error text.
using RandomBytes = std::function<util::Status(std::span<std::uint8_t>)>;

util::Status system_random_bytes(std::span<std::uint8_t> out);

}  // namespace ambertide::platform
