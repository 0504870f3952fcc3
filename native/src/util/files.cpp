/*
 * Copies a path's UTF-8 form, held as char8_t, into a plain std::string.
 */
#include "util/files.h"

namespace ambertide::util {

std::string path_text(const std::filesystem::path& path) {
  const auto utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace ambertide::util
