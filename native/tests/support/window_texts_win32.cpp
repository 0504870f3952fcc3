#include "support/window_texts.h"

namespace ambertide::test {

std::string child_window_texts(HWND window) {
  std::wstring texts;
  EnumChildWindows(
      window,
      [](HWND child, LPARAM out) -> BOOL {
        wchar_t text[2048];
        const int length = GetWindowTextW(child, text, 2048);
        reinterpret_cast<std::wstring*>(out)->append(text, length).append(L"\n");
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&texts));
  return std::string(texts.begin(), texts.end());
}

}  // namespace ambertide::test
