// Replacing a file whole. The new content goes to a file of its own beside the
// target, created under a name no one can predict and only if nothing stands
// there (so a planted link is never followed), made durable, then renamed over
// the target: a crash or a power cut leaves the old file or the new one, never
// an empty or half-written one.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "util/result.h"

namespace ambertide::platform {

enum class FileAccess {
  usual,       // the permissions new files of the user get
  owner_only,  // readable and writable by the owner only (Linux: mode 0600)
};

class ReplacementFile {
 public:
  // Removes the new file unless `commit` put it in place.
  virtual ~ReplacementFile() = default;
  // The error is the system's text.
  virtual util::Status write(std::string_view bytes) = 0;
  // Flushes the content to the disk and renames it over the target; the
  // error is the system's text.
  virtual util::Status commit() = 0;
};

// A name beside the target that no one can predict: the target's name, a dot,
// 16 random hexadecimal digits and ".tmp". The error is the system's text.
util::Result<std::filesystem::path> replacement_name(const std::filesystem::path& target);

util::Result<std::unique_ptr<ReplacementFile>> create_replacement_file(
    const std::filesystem::path& target, FileAccess access);

// The target's name in a file name that `replacement_name` made (as UTF-8);
// none for any other name.
std::optional<std::string_view> replaced_name_of(std::string_view file_name);

// A write killed mid-way leaves its replacement file for good. Removes from
// `folder` the regular files whose name `replacement_name` made for a target
// name (UTF-8) that `ours` accepts. Links and folders are never touched, nor
// followed; a file that cannot be removed stays, and nothing is reported.
void remove_replacement_leftovers(const std::filesystem::path& folder,
                                  const std::function<bool(std::string_view)>& ours);

}  // namespace ambertide::platform
