// The web view inside the Win32 window. WebView2 provides it where its SDK was
// found at build time; elsewhere the window stays empty and the bridge silent.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/window_shell.h"

namespace ambertide::platform::win32 {

class WebHost {
 public:
  virtual ~WebHost() = default;
  // Main thread. Runs the script in the top frame of the current page.
  virtual void run_script(const std::string& script) = 0;
  virtual std::string page_uri() const = 0;
  // The window was resized: the view follows its client area.
  virtual void fit_to(HWND window) = 0;
};

// Receives the bridge's messages (JSON text) from the top frame of our own page.
using WebMessageHandler = std::function<void(std::string message)>;

// None when the program was built without a web view or it could not start;
// the window then stays empty.
std::unique_ptr<WebHost> create_web_host(HWND window, const ShellConfig& config,
                                         const std::string& bridge_token,
                                         WebMessageHandler on_message);

}  // namespace ambertide::platform::win32
