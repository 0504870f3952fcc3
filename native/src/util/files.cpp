#include "util/files.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace ambertide::util {

namespace {

// The stream library reports no cause of its own; errno holds the system's.
std::string last_system_error(int error) {
  return error != 0 ? std::generic_category().message(error) : "the file could not be written";
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
  const auto utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

Status write_file_atomically(const std::filesystem::path& target, std::string_view content) {
  return write_file_atomically(target, [content](std::ostream& out) -> Status {
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return {};
  });
}

Status write_file_atomically(const std::filesystem::path& target, const ContentWriter& write) {
  std::filesystem::path temp = target;
  temp += ".tmp";
  errno = 0;
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) return fail(last_system_error(errno));
  const Status written = write(out);
  out.close();
  std::error_code ignored;
  if (!written || !out) {
    const int error = errno;
    std::filesystem::remove(temp, ignored);
    return written ? fail(last_system_error(error)) : written;
  }
  std::error_code renamed;
  std::filesystem::rename(temp, target, renamed);
  if (renamed) {
    std::filesystem::remove(temp, ignored);
    return fail(renamed.message());
  }
  return {};
}

}  // namespace ambertide::util
