// The web view inside the Win32 window: WebView2, whose loader the program
// finds beside itself at run time. When it cannot start, or its page dies for
// good, the window shows a message in its place (web_failure_notice).
#pragma once

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/window_shell.h"

namespace ambertide::platform::win32 {

// What kept the web view from showing the page, for the user and the log.
struct WebViewFailure {
  std::string what;             // "the WebView2 runtime could not be started"
  std::optional<HRESULT> code;  // the failing call's result, where there is one
};

struct WebHostEvents {
  // The bridge's messages (JSON text) from the top frame of our own page.
  std::function<void(std::string message)> on_message;
  // The web view is gone for good; called at most once, on the main thread,
  // from inside a WebView2 callback: the host must not be destroyed there.
  std::function<void(WebViewFailure failure)> on_failed;
};

class WebHost {
 public:
  virtual ~WebHost() = default;
  // Main thread. Runs the script in the top frame of the current page.
  virtual void run_script(const std::string& script) = 0;
  virtual std::string page_uri() const = 0;
  // True once the view exists and was sent to our page: until then, and after
  // a failure, nothing the page would do happens.
  virtual bool has_page() const = 0;
  // The window was resized: the view follows its client area.
  virtual void fit_to(HWND window) = 0;
  // The window was shown or hidden; a shown view takes the keyboard focus.
  virtual void set_visible(bool shown) = 0;
  virtual void focus() = 0;
};

// Starts creating the view inside `window`; the rest happens asynchronously on
// the main thread's message loop. The error is a failure found at once (no
// loader, no runtime).
std::expected<std::unique_ptr<WebHost>, WebViewFailure> create_web_host(
    HWND window, const ShellConfig& config, const std::string& bridge_token, WebHostEvents events);

}  // namespace ambertide::platform::win32
