// Files: paths as UTF-8 text, and replacing a file whole.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "util/result.h"

namespace ambertide::util {

// The path as UTF-8, for messages and for SQLite.
std::string path_text(const std::filesystem::path& path);

// The content goes to a temporary file beside the target that is then renamed
// over it, so a failure never leaves a truncated file. The temporary file is
// the target's path followed by ".tmp"; it is removed again when the write or
// the rename fails. The error is the system's text.
Status write_file_atomically(const std::filesystem::path& target, std::string_view content);

// The same, with the content written piece by piece into the open stream, so a
// large file never has to be held in memory whole. An error from `write` fails
// the write the same way.
using ContentWriter = std::function<Status(std::ostream&)>;
Status write_file_atomically(const std::filesystem::path& target, const ContentWriter& write);

}  // namespace ambertide::util
