// Built where the WebView2 SDK was not found: the window stays empty.
#include "platform/win32/shell/web_host.h"

namespace ambertide::platform::win32 {

std::unique_ptr<WebHost> create_web_host(HWND, const ShellConfig&, const std::string&,
                                         WebMessageHandler) {
  return nullptr;
}

}  // namespace ambertide::platform::win32
