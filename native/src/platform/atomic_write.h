// Replacing a file whole, from content in memory or written piece by piece,
// through a replacement file beside the target.
#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string_view>

#include "platform/replacement_file.h"
#include "util/result.h"

namespace ambertide::platform {

// The content goes to a new file beside the target, under a name of its own
// that is created exclusively, and is on the disk before it is renamed over
// the target: a failure or a crash never leaves a truncated file, and a link
// planted beside the target is never followed. The new file is removed again
// when the write or the rename fails. The error is the system's text.
util::Status write_file_atomically(const std::filesystem::path& target, std::string_view content,
                                   FileAccess access = FileAccess::usual);

// The same, with the content written piece by piece into the open stream, so a
// large file never has to be held in memory whole. An error from `write` fails
// the write the same way.
using ContentWriter = std::function<util::Status(std::ostream&)>;
util::Status write_file_atomically(const std::filesystem::path& target, const ContentWriter& write,
                                   FileAccess access = FileAccess::usual);

}  // namespace ambertide::platform
