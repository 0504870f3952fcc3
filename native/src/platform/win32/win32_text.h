// Text at the Windows boundary: UTF-16 wide strings and the system's error messages.
#pragma once

#include <string>
#include <string_view>

namespace ambertide::platform {

std::wstring to_wide(std::string_view utf8);
// UTF-16 units up to the first NUL (or `max_units`), invalid units replaced.
std::string from_wide(const wchar_t* text, std::size_t max_units);
std::u16string to_u16(const wchar_t* text, std::size_t units);

// "<the system's message> (os error <code>)".
std::string win32_error_message(unsigned long code);
// The message of GetLastError().
std::string last_error_message();

}  // namespace ambertide::platform
