// Creates the per-user data folder. It holds the session and the local
// database, so on Linux the folder itself is made readable by its owner only
// (on Windows the profile's own permissions already restrict it).
#pragma once

#include <filesystem>
#include <system_error>

namespace ambertide::platform {

// Creates every missing parent, then the folder itself; an existing folder is
// left as it is. The error is the system's.
std::error_code create_private_folder(const std::filesystem::path& folder);

}  // namespace ambertide::platform
