// The base EDID block: maker, product code, serial and the name/serial descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

namespace ambertide::discovery {

struct EdidInfo {
  std::string manufacturer;  // 3 letters A to Z
  std::uint16_t product_code;
  std::uint32_t serial_number;
  std::optional<std::string> serial_text;   // first descriptor tagged 0xFF
  std::optional<std::string> monitor_name;  // first descriptor tagged 0xFC

  bool operator==(const EdidInfo&) const = default;
};

// Why a block could not be read; every failure means "a monitor without EDID".
struct EdidError {
  enum class Kind { too_short, bad_header, bad_manufacturer };
  Kind kind;
  std::size_t length = 0;  // the byte count, for too_short

  bool operator==(const EdidError&) const = default;
};

inline constexpr std::size_t edid_block_size = 128;
inline constexpr std::size_t edid_descriptor_size = 18;

// Reads the first 128 bytes; extension blocks are ignored and the checksum is not verified.
std::expected<EdidInfo, EdidError> parse_edid(std::span<const std::uint8_t> block);

// Printable ASCII of a descriptor's data field, up to its first line feed, spaces trimmed.
std::string edid_descriptor_text(std::span<const std::uint8_t, edid_descriptor_size> descriptor);

}  // namespace ambertide::discovery
