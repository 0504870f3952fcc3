#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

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

struct FindCloser {
  void operator()(HANDLE find) const { FindClose(find); }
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

void remove_replacement_leftovers(const std::filesystem::path& folder,
                                  const std::function<bool(std::string_view)>& ours) {
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = (folder / L"*").wstring();
  HANDLE first =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (first == INVALID_HANDLE_VALUE) return;
  const std::unique_ptr<void, FindCloser> find(first);
  // The listing gives each entry's own attributes: a link (a reparse point)
  // or a folder is never ours, and is passed over without being followed.
  std::vector<std::wstring> leftovers;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::size_t units = wcsnlen(found.cFileName, MAX_PATH);
    const std::string name = from_wide(found.cFileName, units);
    const auto target = replaced_name_of(name);
    if (target && ours(*target)) leftovers.emplace_back(found.cFileName, units);
  } while (FindNextFileW(find.get(), &found));
  // DeleteFileW removes a link itself, never what it points to.
  for (const auto& name : leftovers) (void)DeleteFileW((folder / name).c_str());
}

}  // namespace ambertide::platform
