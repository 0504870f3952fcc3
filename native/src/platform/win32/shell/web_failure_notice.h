// The message the window shows in place of its page when the web view cannot
// start: what failed, with its HRESULT, and what to do. The tray and every
// command keep working meanwhile.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "platform/win32/shell/web_host.h"

namespace ambertide::platform::win32 {

// "<what failed> (HRESULT 0x8007007E)", for the notice and the log.
std::string web_view_failure_cause(const WebViewFailure& failure);
std::string web_view_failure_text(const WebViewFailure& failure, const std::string& product);

// A read-only text filling the window's client area; destroyed with the object.
class WebFailureNotice {
 public:
  static std::unique_ptr<WebFailureNotice> show(HWND parent, const std::string& text);
  ~WebFailureNotice();
  WebFailureNotice(const WebFailureNotice&) = delete;
  WebFailureNotice& operator=(const WebFailureNotice&) = delete;

  void fit_to(HWND parent);

 private:
  WebFailureNotice(HWND label, HFONT font) : label_(label), font_(font) {}

  HWND label_;
  HFONT font_;
};

}  // namespace ambertide::platform::win32
