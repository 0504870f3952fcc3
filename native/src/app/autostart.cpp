/*
 * Builds, reads and removes the Run-key value that starts the program at sign-in. The executable
 * path is turned into UTF-16 units, wrapped in quotes with the --minimized flag, and stored as
 * little-endian bytes. Reading reverses this, and the on/off state is only whether the value
 * exists.
 */
#include "app/autostart.h"

#include <type_traits>

#include "util/utf.h"

namespace ambertide::app {

namespace {

// Windows paths are UTF-16 already and go in unchanged (a lone surrogate
// included); elsewhere the native text is UTF-8.
template <typename Char>
std::u16string units_of(const std::basic_string<Char>& native) {
  if constexpr (std::is_same_v<Char, char>) {
    return util::utf8_to_utf16(native);
  } else if constexpr (sizeof(Char) == 2) {
    return std::u16string(native.begin(), native.end());
  } else {
    // Wider characters are treated as code points and pass through UTF-8 on their way to UTF-16.
    std::string utf8;
    for (Char c : native) util::append_utf8(utf8, static_cast<char32_t>(c));
    return util::utf8_to_utf16(utf8);
  }
}

std::u16string path_units(const std::filesystem::path& path) {
  return units_of(path.native());
}

}  // namespace

std::vector<std::uint8_t> run_value_data(const std::filesystem::path& executable) {
  std::u16string command;
  command.push_back(u'"');
  command.append(path_units(executable));
  command.append(u"\" --minimized");
  command.push_back(u'\0');
  std::vector<std::uint8_t> data;
  data.reserve(command.size() * 2);
  for (char16_t unit : command) {
    // Low byte first: a double quote (0x0022) becomes 0x22, 0x00.
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  return data;
}

std::string decode_run_value(std::span<const std::uint8_t> data) {
  std::u16string units;
  units.reserve(data.size() / 2);
  // Stopping while i + 1 is in range drops an odd last byte: five bytes give two units.
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    units.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }
  while (!units.empty() && units.back() == u'\0') units.pop_back();
  return util::utf16_to_utf8(units);
}

util::Result<std::optional<std::string>> read_run_value_text(platform::RunKey& key,
                                                             std::string_view name) {
  auto data = key.read_run_value(name);
  if (!data) return util::fail(data.error());
  // A missing value is a success with no text, not an error.
  if (!*data) return std::nullopt;
  return decode_run_value(**data);
}

util::Result<bool> autostart_query(platform::RunKey& key) {
  auto text = read_run_value_text(key, run_value_name);
  if (!text) return util::fail(text.error());
  return text->has_value();
}

util::Status autostart_set(platform::RunKey& key, bool enabled,
                           const std::filesystem::path& executable) {
  // Enabling always writes, so an existing value with a stale path is replaced.
  if (enabled) return key.write_run_value(run_value_name, run_value_data(executable));
  return key.delete_run_value(run_value_name);
}

}  // namespace ambertide::app
