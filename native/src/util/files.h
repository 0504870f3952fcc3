// Files: paths as UTF-8 text.
#pragma once

#include <filesystem>
#include <string>

namespace ambertide::util {

// The path as UTF-8, for messages and for SQLite.
std::string path_text(const std::filesystem::path& path);

}  // namespace ambertide::util
