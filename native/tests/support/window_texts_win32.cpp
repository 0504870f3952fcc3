/*
 * main_window_of walks the top-level windows and returns the first one whose owning process and
 * class name both match, or null if none does. child_window_texts walks every descendant window
 * and collects each window's text as one line.
 */
#include <string_view>

#include "support/window_texts.h"

namespace ambertide::test {

HWND main_window_of(DWORD process) {
  struct Search {
    DWORD process;
    HWND found;
  } search{process, nullptr};
  EnumWindows(
      [](HWND window, LPARAM context) -> BOOL {
        auto* search = reinterpret_cast<Search*>(context);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t name[64] = {};
        GetClassNameW(window, name, 64);
        if (owner != search->process || std::wstring_view(name) != L"AmbertideRuveriduzMainWindow")
          return TRUE;
        search->found = window;
        // Returning FALSE ends the enumeration at the first match.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND own_main_window() {
  return main_window_of(GetCurrentProcessId());
}

std::string child_window_texts(HWND window) {
  std::wstring texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM out) -> BOOL {
        wchar_t text[2048];
        // Texts longer than 2047 characters are cut at that length.
        const int length = GetWindowTextW(child, text, 2048);
        reinterpret_cast<std::wstring*>(out)->append(text, length).append(L"\n");
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  // Each UTF-16 unit is narrowed to a char, so only ASCII text comes through unchanged.
  return std::string(texts.begin(), texts.end());
}

}  // namespace ambertide::test
