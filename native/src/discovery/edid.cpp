/*
 * Decodes a base EDID block. parse_edid checks the size and the eight-byte header, then unpacks
 * the manufacturer letters, the little-endian product code and the serial number. It then scans
 * the four descriptor slots and passes the first monitor-name and first serial-text display
 * descriptors to edid_descriptor_text. Every failure returns an EdidError, never a partial
 * EdidInfo.
 */
#include "discovery/edid.h"

#include <algorithm>
#include <array>

namespace ambertide::discovery {
namespace {

constexpr std::array<std::uint8_t, 8> edid_header = {0x00, 0xFF, 0xFF, 0xFF,
                                                     0xFF, 0xFF, 0xFF, 0x00};
// The last slot ends at byte 126, so every slot lies inside a block that passed the size check.
constexpr std::array<std::size_t, 4> descriptor_offsets = {54, 72, 90, 108};
constexpr std::uint8_t tag_serial_text = 0xFF;
constexpr std::uint8_t tag_monitor_name = 0xFC;

}  // namespace

std::expected<EdidInfo, EdidError> parse_edid(std::span<const std::uint8_t> block) {
  if (block.size() < edid_block_size) {
    return std::unexpected(EdidError{EdidError::Kind::too_short, block.size()});
  }
  if (!std::equal(edid_header.begin(), edid_header.end(), block.begin())) {
    return std::unexpected(EdidError{EdidError::Kind::bad_header});
  }

  EdidInfo info{};
  // Three 5-bit letters, with 1 meaning 'A': bytes 0x10 0xAC give 0x10AC, whose fields 4, 5 and 12
  // spell "DEL".
  const unsigned maker = (unsigned{block[8]} << 8) | block[9];
  for (const unsigned shift : {10u, 5u, 0u}) {
    const unsigned letter = (maker >> shift) & 0x1F;
    if (letter < 1 || letter > 26)
      return std::unexpected(EdidError{EdidError::Kind::bad_manufacturer});
    info.manufacturer += static_cast<char>(letter + 64);
  }
  info.product_code = static_cast<std::uint16_t>(block[10] | (block[11] << 8));
  info.serial_number = std::uint32_t{block[12]} | (std::uint32_t{block[13]} << 8) |
                       (std::uint32_t{block[14]} << 16) | (std::uint32_t{block[15]} << 24);

  for (const std::size_t offset : descriptor_offsets) {
    const auto descriptor = block.subspan(offset).first<edid_descriptor_size>();
    const bool is_display_descriptor =
        descriptor[0] == 0 && descriptor[1] == 0 && descriptor[2] == 0;
    if (!is_display_descriptor) continue;  // a detailed timing
    // The optional checks keep the first descriptor of each tag when a block repeats one.
    if (descriptor[3] == tag_monitor_name && !info.monitor_name) {
      info.monitor_name = edid_descriptor_text(descriptor);
    } else if (descriptor[3] == tag_serial_text && !info.serial_text) {
      info.serial_text = edid_descriptor_text(descriptor);
    }
  }
  return info;
}

std::string edid_descriptor_text(std::span<const std::uint8_t, edid_descriptor_size> descriptor) {
  std::string text;
  // Bytes 5 to 17. Unprintable bytes are dropped without ending the text, so " AB 27\n  " yields
  // "AB 27".
  for (const std::uint8_t byte : descriptor.subspan<5>()) {
    if (byte == 0x0A) break;
    if (byte >= 0x20 && byte <= 0x7E) text += static_cast<char>(byte);
  }
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') + 1 - begin);
}

}  // namespace ambertide::discovery
