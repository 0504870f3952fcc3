/*
 * Builds a 128-byte EDID base block and lets tests overwrite single fields through chained setters
 * that each return the same builder. The constructor writes the fixed header and fills all four
 * 18-byte slots with tag-0 timings, so no text descriptor exists by default. It then sets the
 * maker to "DEL" and computes the checksum. Setters called later do not recompute it.
 */
#include "edid_test_support.h"

#include <algorithm>
#include <numeric>

namespace ambertide::discovery::test {

EdidBlock::EdidBlock() : bytes_(128, 0) {
  std::fill(bytes_.begin() + 1, bytes_.begin() + 7, 0xFF);
  for (int slot = 0; slot < 4; ++slot) timing(slot, 0);
  maker("DEL").fix_checksum();
}

EdidBlock& EdidBlock::maker(std::uint8_t high, std::uint8_t low) {
  bytes_[8] = high;
  bytes_[9] = low;
  return *this;
}

EdidBlock& EdidBlock::maker(std::string_view code) {
  unsigned value = 0;
  // Each letter becomes its alphabet position in five bits: "DEL" gives 4, 5, 12, so
  // (4<<10)|(5<<5)|12 = 0x10AC, stored as 0x10 and 0xAC.
  for (const char c : code) value = (value << 5) | static_cast<unsigned>(c - 64);
  return maker(static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF));
}

EdidBlock& EdidBlock::product(std::uint16_t code) {
  // Little-endian: 0x41A8 is stored as 0xA8 then 0x41.
  bytes_[10] = static_cast<std::uint8_t>(code & 0xFF);
  bytes_[11] = static_cast<std::uint8_t>(code >> 8);
  return *this;
}

EdidBlock& EdidBlock::serial_number(std::uint32_t number) {
  // Least significant byte first: 0x01020304 fills bytes 12-15 with 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes_[12 + i] = static_cast<std::uint8_t>(number >> (8 * i));
  return *this;
}

EdidBlock& EdidBlock::descriptor(int slot, std::uint8_t tag, std::string_view data) {
  // Slots 0-3 start at 54, 72, 90 and 108 and end before byte 126.
  const std::size_t at = 54 + 18 * static_cast<std::size_t>(slot);
  // Zeroing the slot first leaves bytes 0-2 and 4 zero, which marks a display descriptor, and
  // clears any earlier text.
  std::fill(bytes_.begin() + at, bytes_.begin() + at + 18, 0);
  bytes_[at + 3] = tag;
  std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 13), bytes_.begin() + at + 5);
  return *this;
}

EdidBlock& EdidBlock::timing(int slot, std::uint8_t tag) {
  const std::size_t at = 54 + 18 * static_cast<std::size_t>(slot);
  std::fill(bytes_.begin() + at, bytes_.begin() + at + 18, 0);
  // Any non-zero byte 0 makes the slot a timing rather than a descriptor.
  bytes_[at] = 0x3A;  // pixel clock: a detailed timing
  bytes_[at + 1] = 0x02;
  bytes_[at + 3] = tag;
  return *this;
}

EdidBlock& EdidBlock::fix_checksum() {
  const unsigned sum = std::accumulate(bytes_.begin(), bytes_.begin() + 127, 0u);
  // The outer % 256 turns 256 into 0 when the sum is already a multiple of 256. A sum of 300 gives
  // 212.
  bytes_[127] = static_cast<std::uint8_t>((256 - sum % 256) % 256);
  return *this;
}

}  // namespace ambertide::discovery::test
