#include <windows.h>

#include "platform/replacement_file.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {
namespace {

// A name already taken (a clash, however unlikely) is tried again with another.
constexpr int name_attempts = 8;

class Win32ReplacementFile final : public ReplacementFile {
 public:
  Win32ReplacementFile(std::filesystem::path target, std::filesystem::path temp, HANDLE file)
      : target_(std::move(target)), temp_(std::move(temp)), file_(file) {}

  ~Win32ReplacementFile() override {
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    if (!committed_) DeleteFileW(temp_.c_str());
  }

  Win32ReplacementFile(const Win32ReplacementFile&) = delete;
  Win32ReplacementFile& operator=(const Win32ReplacementFile&) = delete;

  util::Status write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
      DWORD wrote = 0;
      if (!WriteFile(file_, bytes.data(), chunk, &wrote, nullptr))
        return util::fail(last_error_message());
      bytes.remove_prefix(wrote);
    }
    return {};
  }

  util::Status commit() override {
    if (!FlushFileBuffers(file_)) return util::fail(last_error_message());
    const BOOL closed = CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    if (!closed) return util::fail(last_error_message());
    if (!MoveFileExW(temp_.c_str(), target_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return util::fail(last_error_message());
    committed_ = true;
    return {};
  }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  HANDLE file_;
  bool committed_ = false;
};

}  // namespace

// The profile's own permissions already keep the data folder private, so
// both kinds of access create the file alike.
util::Result<std::unique_ptr<ReplacementFile>> create_replacement_file(
    const std::filesystem::path& target, FileAccess) {
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < name_attempts && error == ERROR_FILE_EXISTS; ++attempt) {
    auto temp = replacement_name(target);
    if (!temp) return util::fail(temp.error());
    // CREATE_NEW: never an existing file, nor a link planted under the name.
    HANDLE file = CreateFileW(temp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      error = GetLastError();
      continue;
    }
    std::unique_ptr<ReplacementFile> replacement =
        std::make_unique<Win32ReplacementFile>(target, std::move(*temp), file);
    return replacement;
  }
  return util::fail(win32_error_message(error));
}

}  // namespace ambertide::platform
