// The per-user files: application data under APPDATA, reports under the
// profile's Documents folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace ambertide::app {

inline constexpr char app_folder_name[] = "Ambertide";

// APPDATA/Ambertide/<file name>; the folder is created when missing.
// "APPDATA is not set; cannot locate application data" without APPDATA.
util::Result<std::filesystem::path> app_data_file_path(std::string_view file_name);

// USERPROFILE/Documents/Ambertide, not created here.
util::Result<std::filesystem::path> report_folder();

}  // namespace ambertide::app
