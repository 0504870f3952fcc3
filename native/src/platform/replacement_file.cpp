/*
 * Makes the unpredictable names of replacement files and recognises such names again, so that
 * leftover files can be matched to their target. replacement_name and replaced_name_of must agree
 * on one layout: the target's name, a dot, 16 lowercase hexadecimal digits and ".tmp".
 */
#include "platform/replacement_file.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/random.h"
#include "util/sha256.h"

namespace ambertide::platform {

namespace {

constexpr std::size_t random_bytes = 8;
// Each random byte gives two hexadecimal digits, so 8 bytes make 16 digits.
constexpr std::size_t random_digits = 2 * random_bytes;
constexpr std::string_view replacement_suffix = ".tmp";

}  // namespace

util::Result<std::filesystem::path> replacement_name(const std::filesystem::path& target) {
  std::array<std::uint8_t, random_bytes> bytes{};
  // A failing random source fails the name; no other generator is tried.
  if (auto random = system_random_bytes(bytes); !random) return util::fail(random.error());
  std::filesystem::path name = target;
  name += ".";
  name += util::to_hex_lower(bytes.data(), bytes.size());
  name += replacement_suffix;
  return name;
}

std::optional<std::string_view> replaced_name_of(std::string_view file_name) {
  // "<target>." + 16 digits + ".tmp", with a target name of at least one character.
  constexpr std::size_t tail = 1 + random_digits + replacement_suffix.size();
  // The tail is 21 characters, so the name needs at least 22: "db.0123456789abcdef.tmp" gives
  // "db".
  if (file_name.size() <= tail || !file_name.ends_with(replacement_suffix)) return std::nullopt;
  const std::string_view digits =
      file_name.substr(file_name.size() - replacement_suffix.size() - random_digits, random_digits);
  const bool lower_hex = std::ranges::all_of(
      digits, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  if (!lower_hex || file_name[file_name.size() - tail] != '.') return std::nullopt;
  return file_name.substr(0, file_name.size() - tail);
}

}  // namespace ambertide::platform
