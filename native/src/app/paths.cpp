/*
 * Builds the per-user paths. A data file lives under the application data folder, which is created
 * as a private folder when missing. Reports live under the profile's Documents folder, which is
 * not created here. Any exception thrown while building either path becomes a failed result with a
 * readable cause.
 */
#include "app/paths.h"

#include "platform/folders.h"
#include "platform/private_folder.h"
#include "util/files.h"

namespace ambertide::app {

util::Result<std::filesystem::path> app_data_file_path(std::string_view file_name) {
  try {
    auto base = platform::app_data_folder();
    if (!base) return util::fail("APPDATA is not set; cannot locate application data");
    const std::filesystem::path folder = *base / app_folder_name;
    // The folder is created before the file path is returned, so callers can open the file
    // straight away.
    if (auto created = platform::create_private_folder(folder); !created)
      return util::fail("could not create " + util::path_text(folder) + ": " + created.error());
    // Building the path from a u8string reads the name as UTF-8 rather than in the narrow code
    // page.
    return folder / std::filesystem::path(std::u8string(file_name.begin(), file_name.end()));
  } catch (const std::exception& e) {
    // This catches filesystem and allocation exceptions that path building can throw.
    return util::fail(std::string("could not locate application data: ") + e.what());
  }
}

util::Result<std::filesystem::path> report_folder() {
  try {
    auto profile = platform::profile_folder();
    if (!profile) return util::fail("the home directory is not set; cannot locate Documents");
    // The Documents and application folders may not exist yet; the report writer receives this
    // path as it is.
    return *profile / "Documents" / app_folder_name;
  } catch (const std::exception& e) {
    return util::fail(std::string("could not locate Documents: ") + e.what());
  }
}

}  // namespace ambertide::app
