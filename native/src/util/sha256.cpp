/*
 * One-shot SHA-256 over a whole byte string, built on the incremental Sha256 class, plus lowercase
 * hex text of a digest.
 */
#include "util/sha256.h"

namespace ambertide::util {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

std::string to_hex_lower(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // High nibble first, two characters per byte: byte 0xAB becomes "ab".
    out[2 * i] = digits[bytes[i] >> 4];
    out[2 * i + 1] = digits[bytes[i] & 0x0F];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  const auto digest = sha256(bytes);
  return to_hex_lower(digest.data(), digest.size());
}

}  // namespace ambertide::util
