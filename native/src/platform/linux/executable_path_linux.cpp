/*
 * Finds the running program's own file by reading the /proc/self/exe link, failing with the
 * system's message.
 */
#include <system_error>

#include "platform/executable_path.h"

namespace ambertide::platform {

util::Result<std::filesystem::path> own_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return util::fail(ec.message());
  return path;
}

}  // namespace ambertide::platform
