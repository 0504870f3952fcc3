// The full path of the running program's own executable, for the start-up
// entry that starts it again at sign-in.
#pragma once

#include <filesystem>

#include "util/result.h"

namespace ambertide::platform {

// The error is the system's text.
util::Result<std::filesystem::path> own_executable_path();

}  // namespace ambertide::platform
