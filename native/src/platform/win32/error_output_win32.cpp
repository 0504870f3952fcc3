#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/error_output.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {

namespace {

bool has_error_handle() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

bool connect_error_output() {
  // A pipe or file from the parent, or the console of a console program.
  if (has_error_handle()) return true;
  if (AttachConsole(ATTACH_PARENT_PROCESS) == FALSE) return false;
  // std::cerr writes through the C stream, which now goes to that console.
  if (std::freopen("CONOUT$", "w", stderr) == nullptr) return false;
  std::cerr.clear();
  return true;
}

void report_startup_failure(std::string_view text, bool error_output_read) {
  std::cerr << text << "\n";
  std::cerr.flush();
  const std::wstring wide = to_wide(text);
  OutputDebugStringW((wide + L"\n").c_str());
  // Started from Explorer or at sign-in, the user would otherwise see nothing.
  if (!error_output_read) {
    MessageBoxW(nullptr, wide.c_str(), L"Ambertide Ruveriduz", MB_OK | MB_ICONERROR);
  }
}

}  // namespace ambertide::platform
