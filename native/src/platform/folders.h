// The user's folders: application data (APPDATA) and the profile (USERPROFILE).
#pragma once

#include <filesystem>
#include <optional>

namespace ambertide::platform {

// APPDATA; on Linux, where it is unset, $XDG_CONFIG_HOME or ~/.config.
std::optional<std::filesystem::path> app_data_folder();
// USERPROFILE; on Linux, where it is unset, $HOME.
std::optional<std::filesystem::path> profile_folder();

}  // namespace ambertide::platform
