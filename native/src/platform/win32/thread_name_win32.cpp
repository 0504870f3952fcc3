#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/thread_name.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {

void name_current_thread(std::string_view name) noexcept {
  // SetThreadDescription is looked up at run time: older systems and the
  // cross headers lack it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  try {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (set_description == nullptr) return;
    const std::wstring wide = to_wide(name);
    set_description(GetCurrentThread(), wide.c_str());
  } catch (...) {
  }
}

}  // namespace ambertide::platform
