/*
 * Detects Wine by the wine_get_version export in its ntdll.dll, and treats a DISPLAY variable of
 * zero length or unset as having no display.
 */
#include <windows.h>

#include "support/wine.h"

namespace ambertide::test {

bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool wine_without_display() {
  return running_under_wine() && GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0;
}

}  // namespace ambertide::test
