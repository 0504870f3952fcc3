/*
 * Builds random identifiers. hex_lower writes each byte as two lower-case hex digits. new_uuid_v4
 * fills 16 bytes from a random source it is given, or the system's by default, stamps the version
 * and variant bits, then cuts the 32 hex digits into 8-4-4-4-12 groups.
 */
#include "app/identifiers.h"

#include <array>

namespace ambertide::app {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    // High nibble first, so 0xA7 becomes "a7".
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 0x0F]);
  }
  return text;
}

util::Result<std::string> new_uuid_v4() {
  return new_uuid_v4(platform::system_random_bytes);
}

util::Result<std::string> new_uuid_v4(const platform::RandomBytes& random) {
  try {
    std::array<std::uint8_t, 16> bytes{};
    if (auto filled = random(bytes); !filled)
      return util::fail("system randomness unavailable: " + filled.error());
    // Keeps the low nibble and forces the high one to 4, so the thirteenth hex digit is always
    // '4'.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
    // Forces the top two bits to 10, so the seventeenth hex digit is one of 8, 9, a or b.
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // variant 10
    const std::string hex = hex_lower(bytes);
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20, 12);
  } catch (const std::exception& e) {
    // An exception from the source or from building the text gets the same prefix as a reported
    // failure.
    return util::fail(std::string("system randomness unavailable: ") + e.what());
  }
}

}  // namespace ambertide::app
