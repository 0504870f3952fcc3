// Random identifiers (event ids of confirmations) and lower-case hex.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/random.h"
#include "util/result.h"

namespace ambertide::app {

// Two lower-case digits per byte, no separators.
std::string hex_lower(std::span<const std::uint8_t> bytes);

// A version 4 UUID, 8-4-4-4-12 lower-case hex, from the system's random
// source only. "system randomness unavailable: <cause>" when it fails.
util::Result<std::string> new_uuid_v4();
util::Result<std::string> new_uuid_v4(const platform::RandomBytes& random);

}  // namespace ambertide::app
