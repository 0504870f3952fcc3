/*
 * Converts between UTF-8 and the UTF-16 wide strings of the Windows API through util's converters,
 * and turns system error codes into one-line readable text.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/win32/win32_text.h"

#include <windows.h>

#include "util/utf.h"

namespace ambertide::platform {

std::wstring to_wide(std::string_view utf8) {
  const std::u16string units = util::utf8_to_utf16(utf8);
  // On Windows wchar_t is 16 bits, so each UTF-16 unit is copied unchanged.
  return std::wstring(units.begin(), units.end());
}

std::u16string to_u16(const wchar_t* text, std::size_t units) {
  return std::u16string(text, text + units);
}

std::string from_wide(const wchar_t* text, std::size_t max_units) {
  // Counting stops at max_units, so the buffer need not hold a NUL.
  std::size_t n = 0;
  while (n < max_units && text[n] != L'\0') ++n;
  return util::utf16_to_utf8(to_u16(text, n));
}

std::string win32_error_message(unsigned long code) {
  wchar_t buffer[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           code, 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  // Trailing CR, LF and spaces are dropped, so the code follows on the same line.
  while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' ')) {
    --n;
  }
  // n is 0 when FormatMessageW fails or finds no message.
  std::string message = n > 0 ? from_wide(buffer, n) : "unknown error";
  return message + " (os error " + std::to_string(code) + ")";
}

std::string last_error_message() {
  return win32_error_message(GetLastError());
}

}  // namespace ambertide::platform
