/*
 * Creates the folder and its missing parents; an existing folder is not an error.
 */
#include "platform/private_folder.h"

namespace ambertide::platform {

util::Status create_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return util::fail(ec.message());
  return {};
}

}  // namespace ambertide::platform
