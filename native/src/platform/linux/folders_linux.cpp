/*
 * Finds the application data folder and the user's profile folder from environment variables; an
 * unset or empty variable counts as absent.
 */
#include <cstdlib>

#include "platform/folders.h"

namespace ambertide::platform {

namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

// APPDATA wins over XDG_CONFIG_HOME; with neither set, HOME gives HOME/.config.
std::optional<std::filesystem::path> app_data_folder() {
  if (auto appdata = env_path("APPDATA")) return appdata;
  if (auto config = env_path("XDG_CONFIG_HOME")) return config;
  if (auto home = env_path("HOME")) return *home / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> profile_folder() {
  if (auto profile = env_path("USERPROFILE")) return profile;
  return env_path("HOME");
}

}  // namespace ambertide::platform
