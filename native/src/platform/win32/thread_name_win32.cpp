#include <windows.h>

#include <string>

#include "platform/thread_name.h"
#include "util/utf.h"

namespace ambertide::platform {

void name_current_thread(std::string_view name) noexcept {
  try {
    // SetThreadDescription exists from Windows 10 1607 on; look it up.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!set) return;
    const std::u16string wide = util::utf8_to_utf16(name);
    std::wstring text(wide.begin(), wide.end());
    (void)set(GetCurrentThread(), text.c_str());
  } catch (...) {
  }
}

}  // namespace ambertide::platform
