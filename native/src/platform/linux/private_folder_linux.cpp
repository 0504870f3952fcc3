#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/fd.h"
#include "platform/private_folder.h"

namespace ambertide::platform {

util::Status create_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path() && folder.parent_path() != folder) {
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (ec) return util::fail(ec.message());
  }
  // Created with its final mode at once, so it is never readable by others.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return util::fail(std::strerror(errno));
  // The folder is checked and tightened through one handle that refuses a link,
  // so the mode of whatever a link points to is never changed.
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int error = errno;
    struct stat link {};
    if (::lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return util::fail("the folder is a symbolic link");
    return util::fail(std::strerror(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return util::fail(std::strerror(errno));
  if (info.st_uid != ::geteuid()) return util::fail("the folder belongs to another user");
  if ((info.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0)
    return util::fail(std::strerror(errno));
  return {};
}

}  // namespace ambertide::platform
