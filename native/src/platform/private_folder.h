// Creates the per-user data folder. It holds the session and the local
// database, so on Linux the folder itself is readable by its owner only (on
// Windows the profile's own permissions already restrict it).
#pragma once

#include <filesystem>

#include "util/result.h"

namespace ambertide::platform {

// Creates every missing parent, then the folder itself. On Linux a folder that
// already exists must be a real folder (not a link) of this user, and is made
// private (mode 0700) when it is looser; another user's folder is refused. The
// error is the system's text, or "the folder belongs to another user".
util::Status create_private_folder(const std::filesystem::path& folder);

}  // namespace ambertide::platform
