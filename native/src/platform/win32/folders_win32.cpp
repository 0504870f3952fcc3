/*
 * Reads per-user folders from the APPDATA and USERPROFILE environment variables.
 */
#include <cstdlib>

#include "platform/folders.h"

namespace ambertide::platform {

namespace {

std::optional<std::filesystem::path> env_path(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  // An unset variable and an empty one are both reported as no folder.
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> app_data_folder() { return env_path(L"APPDATA"); }
std::optional<std::filesystem::path> profile_folder() { return env_path(L"USERPROFILE"); }

}  // namespace ambertide::platform
