#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/fd.h"
#include "platform/replacement_file.h"

namespace ambertide::platform {
namespace {

// A name already taken (a clash, however unlikely) is tried again with another.
constexpr int name_attempts = 8;

std::string errno_text(int error) {
  return std::strerror(error);
}

class LinuxReplacementFile final : public ReplacementFile {
 public:
  LinuxReplacementFile(std::filesystem::path target, std::filesystem::path temp, Fd fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(std::move(fd)) {}

  ~LinuxReplacementFile() override {
    if (!committed_) ::unlink(temp_.c_str());
  }

  util::Status write(std::string_view bytes) override {
    if (!fd_) return util::fail(errno_text(EBADF));
    if (!write_all(fd_.get(), bytes.data(), bytes.size())) return util::fail(errno_text(errno));
    return {};
  }

  util::Status commit() override {
    if (!fd_) return util::fail(errno_text(EBADF));
    if (::fsync(fd_.get()) != 0 || !fd_.close()) return util::fail(errno_text(errno));
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return util::fail(errno_text(errno));
    committed_ = true;
    sync_folder_of(target_);
    return {};
  }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  Fd fd_;
  bool committed_ = false;
};

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

util::Result<std::unique_ptr<ReplacementFile>> create_replacement_file(
    const std::filesystem::path& target, FileAccess access) {
  const mode_t mode = access == FileAccess::owner_only ? 0600 : 0666;
  int error = EEXIST;
  for (int attempt = 0; attempt < name_attempts && error == EEXIST; ++attempt) {
    auto temp = replacement_name(target);
    if (!temp) return util::fail(temp.error());
    // O_EXCL: never an existing file, nor a link planted under the name.
    Fd fd(::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
      error = errno;
      continue;
    }
    std::unique_ptr<ReplacementFile> file =
        std::make_unique<LinuxReplacementFile>(target, std::move(*temp), std::move(fd));
    return file;
  }
  return util::fail(errno_text(error));
}

void remove_replacement_leftovers(const std::filesystem::path& folder,
                                  const std::function<bool(std::string_view)>& ours) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
  if (!dir) return;
  (void)fd.release();  // the stream owns it now
  // Listed first and removed after, so removing never disturbs the listing.
  std::vector<std::string> leftovers;
  while (const dirent* entry = ::readdir(dir.get())) {
    const auto target = replaced_name_of(entry->d_name);
    if (target && ours(*target)) leftovers.emplace_back(entry->d_name);
  }
  // Relative to the folder opened once, and never following a link: unlinkat
  // would remove a link itself, but only regular files are ours.
  const int dir_fd = ::dirfd(dir.get());
  for (const auto& name : leftovers) {
    struct stat info {};
    if (::fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode)) (void)::unlinkat(dir_fd, name.c_str(), 0);
  }
}

}  // namespace ambertide::platform
