#include "platform/private_folder.h"

namespace ambertide::platform {

std::error_code create_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return ec;
}

}  // namespace ambertide::platform
