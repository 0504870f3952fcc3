/*
 * Turns raw property buffers into bounded byte spans, 16-bit units and UTF-8 text. Callers chain
 * filled_bytes, then utf16_from_byte_pairs, then utf16_until_nul.
 */
#include "discovery/raw_buffers.h"

#include <algorithm>

#include "util/utf.h"

namespace ambertide::discovery {

std::u16string utf16_from_byte_pairs(std::span<const std::uint8_t> bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  }
  return units;
}

std::u16string_view utf16_until_nul(std::u16string_view units) {
  // find gives npos when there is no NUL, and substr clamps that to the whole view.
  return units.substr(0, units.find(u'\0'));
}

std::string text_until_nul(std::u16string_view units, std::size_t max_units) {
  return util::utf16_to_utf8(utf16_until_nul(units.substr(0, max_units)));
}

std::span<const std::uint8_t> filled_bytes(const platform::RawBuffer& buffer) {
  // With 10 bytes reported and an 8-byte buffer the span has 8 bytes; with 4 reported it has 4.
  const std::uint64_t count = std::min<std::uint64_t>(buffer.reported_size, buffer.bytes.size());
  return std::span<const std::uint8_t>(buffer.bytes).first(static_cast<std::size_t>(count));
}

}  // namespace ambertide::discovery
