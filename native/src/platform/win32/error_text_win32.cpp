/*
 * Turns a Windows error code into the system's message for it, followed by "(os error <code>)".
 * last_error_text applies this to the thread's last error.
 */
#include <windows.h>

#include "platform/win32/error_text.h"
#include "util/utf.h"

namespace ambertide::platform {

std::string system_error_text(unsigned long code) {
  wchar_t buffer[512] = {};
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 512, nullptr);
  // FormatMessageW returns 0 on failure, which leaves units empty. Its length is also capped at
  // the 512-unit buffer.
  std::u16string units(buffer, buffer + (length < 512 ? length : 512));
  std::string message(util::trim_unicode(util::utf16_to_utf8(units)));
  const std::string suffix = "(os error " + std::to_string(code) + ")";
  // An empty or whitespace-only message leaves just the suffix: code 5 with no message gives "(os
  // error 5)".
  return message.empty() ? suffix : message + " " + suffix;
}

std::string last_error_text() {
  return system_error_text(GetLastError());
}

}  // namespace ambertide::platform
