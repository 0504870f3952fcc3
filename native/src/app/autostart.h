// Start with Windows: the program starts at sign-in, hidden in the tray, when
// the value "Ambertide Ruveriduz" exists in the user's Run key. The setting
// lives only there, never in the database, so removing the value by hand
// (or with another tool) switches it off.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/run_key.h"
#include "util/result.h"

namespace ambertide::app {

inline constexpr std::string_view run_value_name = "Ambertide Ruveriduz";

// The command line Windows runs at sign-in: the path in double quotes (so a
// path with blanks stays one argument), a blank and "--minimized", as UTF-16LE
// with its terminating NUL.
std::vector<std::uint8_t> run_value_data(const std::filesystem::path& executable);

// Registry data as text: little-endian 16-bit units (an odd last byte is
// ignored), trailing NUL units dropped, invalid units replaced by U+FFFD.
std::string decode_run_value(std::span<const std::uint8_t> data);

// The value as text; none when the value or the key is missing.
util::Result<std::optional<std::string>> read_run_value_text(platform::RunKey& key,
                                                             std::string_view name);

// True when the value exists, whatever its data or type.
util::Result<bool> autostart_query(platform::RunKey& key);
// Enabled writes the value (replacing a foreign one), disabled deletes it.
util::Status autostart_set(platform::RunKey& key, bool enabled,
                           const std::filesystem::path& executable);

}  // namespace ambertide::app
