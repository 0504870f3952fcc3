/*
 * Finds the running program's own file path with GetModuleFileNameW. The buffer grows until the
 * path fits or a size limit is reached. Any std::exception, such as a failed allocation or path
 * construction, becomes an error result.
 */
#include <windows.h>

#include <string>

#include "platform/executable_path.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {

util::Result<std::filesystem::path> own_executable_path() {
  try {
    // The path may be longer than MAX_PATH: grow the buffer until it fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD size = static_cast<DWORD>(buffer.size());
      const DWORD written = GetModuleFileNameW(nullptr, buffer.data(), size);
      if (written == 0) return util::fail(last_error_message());
      // A written count equal to the buffer size means the path was cut short, so only a smaller
      // count is accepted.
      if (written < size) {
        buffer.resize(written);
        return std::filesystem::path(buffer);
      }
      // Starting at MAX_PATH (260), the buffer doubles to 520, 1040 and so on up to 33280. That is
      // the last size tried: once it also truncates, this limit fails.
      if (buffer.size() >= 32768) return util::fail(win32_error_message(ERROR_INSUFFICIENT_BUFFER));
      buffer.resize(buffer.size() * 2);
    }
  } catch (const std::exception& e) {
    return util::fail(e.what());
  }
}

}  // namespace ambertide::platform
