// Builds base EDID blocks for tests: a valid header, maker, product, serial and descriptors.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ambertide::discovery::test {

class EdidBlock {
 public:
  EdidBlock();
  EdidBlock& maker(std::uint8_t high, std::uint8_t low);
  EdidBlock& maker(std::string_view code);
  EdidBlock& product(std::uint16_t code);
  EdidBlock& serial_number(std::uint32_t number);
  // A display descriptor (bytes 0-2 zero) in slot 0-3 with a data field of up to 13 bytes.
  EdidBlock& descriptor(int slot, std::uint8_t tag, std::string_view data);
  // A detailed timing (byte 0 non-zero) that still carries `tag` in byte 3.
  EdidBlock& timing(int slot, std::uint8_t tag);
  // Makes the 128 bytes sum to 0 modulo 256.
  EdidBlock& fix_checksum();
  std::vector<std::uint8_t> bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace ambertide::discovery::test
