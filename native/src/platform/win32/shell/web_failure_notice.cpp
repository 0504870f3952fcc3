/*
 * Builds the message shown when the web view cannot start, and displays it in a static child
 * control covering the parent's client area, inset by a DPI-scaled margin. show creates the label,
 * gives it the system message font and sizes it once. The owner calls fit_to again on each resize.
 * The destructor destroys the label and deletes the font only if one was created.
 */
#include "platform/win32/shell/web_failure_notice.h"

#include <algorithm>
#include <cstdio>

#include "platform/win32/win32_text.h"

namespace ambertide::platform::win32 {
namespace {

constexpr int margin = 24;  // logical pixels around the text

}  // namespace

std::string web_view_failure_cause(const WebViewFailure& failure) {
  std::string cause = failure.what;
  if (failure.code) {
    char code[32];
    // Casting through ULONG prints the bit pattern as unsigned hex. A failure HRESULT, negative
    // when read as signed, then appears as eight hex digits without a minus sign.
    std::snprintf(code, sizeof code, " (HRESULT 0x%08lX)",
                  static_cast<unsigned long>(static_cast<ULONG>(*failure.code)));
    cause += code;
  }
  return cause;
}

std::string web_view_failure_text(const WebViewFailure& failure, const std::string& product) {
  std::string text = "This window cannot show its page: " + web_view_failure_cause(failure);
  text += ".\r\n\r\nInstall the Microsoft Edge WebView2 Runtime from Microsoft, or reinstall " +
          product + " if WebView2Loader.dll is missing from its folder, then start " + product +
          " again.\r\n\r\n" + product +
          " keeps running meanwhile: its tray icon and menu work as usual, and closing this "
          "window hides it.";
  return text;
}

std::unique_ptr<WebFailureNotice> WebFailureNotice::show(HWND parent, const std::string& text) {
  HWND label = CreateWindowExW(0, L"STATIC", to_wide(text).c_str(),
                               WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, parent,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  // When the label cannot be created, no notice is returned and the window stays empty.
  if (label == nullptr) return nullptr;
  // The system's message font rather than the dialog font of old.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  HFONT font = nullptr;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    font = CreateFontIndirectW(&metrics.lfMessageFont);
  }
  // Without a font the label keeps its default. font_ stays null, and the destructor then skips
  // DeleteObject.
  if (font != nullptr) SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  // The constructor is private, which is why plain new is used instead of make_unique.
  std::unique_ptr<WebFailureNotice> notice(new WebFailureNotice(label, font));
  notice->fit_to(parent);
  return notice;
}

WebFailureNotice::~WebFailureNotice() {
  DestroyWindow(label_);
  if (font_ != nullptr) DeleteObject(font_);
}

void WebFailureNotice::fit_to(HWND parent) {
  RECT area;
  GetClientRect(parent, &area);
  const UINT dpi = GetDpiForWindow(parent);
  // At 144 DPI the margin becomes MulDiv(24, 144, 96) = 36 physical pixels. A DPI of zero is
  // treated as 96.
  const int inset = MulDiv(margin, dpi == 0 ? 96 : static_cast<int>(dpi), 96);
  // Clamping at zero keeps the size non-negative when the client area is smaller than twice the
  // inset.
  MoveWindow(label_, inset, inset, std::max(0L, area.right - 2 * inset),
             std::max(0L, area.bottom - 2 * inset), TRUE);
}

}  // namespace ambertide::platform::win32
