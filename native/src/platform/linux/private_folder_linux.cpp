#include <sys/stat.h>

#include <cerrno>

#include "platform/private_folder.h"

namespace ambertide::platform {

std::error_code create_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return ec;
  }
  // Created with its final mode at once, so it is never readable by others.
  if (::mkdir(folder.c_str(), 0700) != 0) {
    const int error = errno;
    if (error == EEXIST && std::filesystem::is_directory(folder, ec)) return {};
    return std::error_code(error, std::generic_category());
  }
  return {};
}

}  // namespace ambertide::platform
