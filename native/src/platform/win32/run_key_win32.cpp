/*
 * Stores, reads and deletes named values under the current user's Run registry key. Each call
 * opens its own handle through KeyHandle, which closes it when the call returns, so no state is
 * kept between calls. Reading and deleting treat a missing key or value as absence rather than an
 * error, while writing creates the key when it does not exist. Every failure carries the name of
 * the failing Windows function and its system message.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/run_key.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {

namespace {

constexpr wchar_t run_key_path[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A value that grows between the size query and the read is read again.
constexpr int read_attempts = 4;

// Owns one registry handle and closes it on scope exit. Copying is deleted so the handle is closed
// exactly once. out() gives the opening call the slot to fill.
class KeyHandle {
 public:
  KeyHandle() = default;
  ~KeyHandle() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  KeyHandle(const KeyHandle&) = delete;
  KeyHandle& operator=(const KeyHandle&) = delete;
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Builds the failure result from the function name and the system text for the status, read as an
// unsigned DWORD code.
std::unexpected<std::string> failed(const char* function, LSTATUS status) {
  return util::fail(run_key_error(function, win32_error_message(static_cast<DWORD>(status))));
}

// False when the key is missing, which is not an error.
util::Result<bool> open_run_key(REGSAM access, KeyHandle& key) {
  const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, run_key_path, 0, access, key.out());
  if (status == ERROR_FILE_NOT_FOUND) return false;
  if (status != ERROR_SUCCESS) return failed("RegOpenKeyExW", status);
  return true;
}

class RegistryRunKey final : public RunKey {
 public:
  util::Result<std::optional<std::vector<std::uint8_t>>> read_run_value(
      std::string_view name) override {
    KeyHandle key;
    auto opened = open_run_key(KEY_READ, key);
    if (!opened) return util::fail(opened.error());
    if (!*opened) return std::nullopt;
    const std::wstring value_name = to_wide(name);

    // The first query asks only for the size and the second reads into a buffer of that size. If
    // the value grew in between, the second call reports ERROR_MORE_DATA and the loop starts over.
    // After four such rounds the read fails with that status.
    for (int attempt = 0; attempt < read_attempts; ++attempt) {
      DWORD size = 0;
      LSTATUS status =
          RegQueryValueExW(key.get(), value_name.c_str(), nullptr, nullptr, nullptr, &size);
      if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
      if (status != ERROR_SUCCESS) return failed("RegQueryValueExW", status);
      // A value stored with zero bytes yields an empty vector, not absence, and needs no second
      // call.
      if (size == 0) return std::vector<std::uint8_t>{};

      std::vector<std::uint8_t> data(size);
      status =
          RegQueryValueExW(key.get(), value_name.c_str(), nullptr, nullptr, data.data(), &size);
      if (status == ERROR_MORE_DATA) continue;  // rewritten meanwhile: ask its size again
      if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
      if (status != ERROR_SUCCESS) return failed("RegQueryValueExW", status);
      // The second call writes the stored byte count back into size. If the value shrank
      // meanwhile, say from 40 to 32 bytes, the vector is cut to 32. The min keeps it from ever
      // growing.
      data.resize(std::min<std::size_t>(size, data.size()));
      return data;
    }
    return failed("RegQueryValueExW", ERROR_MORE_DATA);
  }

  util::Status write_run_value(std::string_view name, std::span<const std::uint8_t> data) override {
    KeyHandle key;
    // Opens the Run key, or creates it when it is missing, so a write succeeds on a fresh profile.
    // Only set-value access is asked for.
    LSTATUS status =
        RegCreateKeyExW(HKEY_CURRENT_USER, run_key_path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS) return failed("RegCreateKeyExW", status);
    const std::wstring value_name = to_wide(name);
    // The bytes are stored as REG_SZ exactly as given: nothing is converted or appended here.
    status = RegSetValueExW(key.get(), value_name.c_str(), 0, REG_SZ, data.data(),
                            static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS) return failed("RegSetValueExW", status);
    return {};
  }

  util::Status delete_run_value(std::string_view name) override {
    KeyHandle key;
    auto opened = open_run_key(KEY_SET_VALUE, key);
    if (!opened) return util::fail(opened.error());
    if (!*opened) return {};
    const std::wstring value_name = to_wide(name);
    const LSTATUS status = RegDeleteValueW(key.get(), value_name.c_str());
    // A value already gone counts as deleted, just as a missing key does above, so repeating a
    // delete succeeds.
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
      return failed("RegDeleteValueW", status);
    }
    return {};
  }
};

}  // namespace

std::string_view run_key_file_name() {
  return {};
}

// Each call returns a new object. It holds no handle, because every method opens the key itself.
std::unique_ptr<RunKey> make_user_run_key() {
  return std::make_unique<RegistryRunKey>();
}

}  // namespace ambertide::platform
