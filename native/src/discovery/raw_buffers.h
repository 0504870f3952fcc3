// Decoding of the raw buffers the device tree and display configuration fill.
// Every helper stays inside the buffer whatever count the system reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/device_tree.h"

namespace ambertide::discovery {

// Little-endian 16-bit units of a byte buffer; a trailing odd byte is dropped.
std::u16string utf16_from_byte_pairs(std::span<const std::uint8_t> bytes);

// The units before the first NUL, or all of them when there is none.
std::u16string_view utf16_until_nul(std::u16string_view units);

// UTF-8 of the units before the first NUL, at most `max_units` of them;
// unpaired surrogates become U+FFFD.
std::string text_until_nul(std::u16string_view units, std::size_t max_units);

// The bytes the system reported as filled, never more than the buffer holds.
std::span<const std::uint8_t> filled_bytes(const platform::RawBuffer& buffer);

}  // namespace ambertide::discovery
