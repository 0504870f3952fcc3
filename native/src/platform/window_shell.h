// The shell with a real window: GTK 3 and WebKitGTK on Linux, a Win32 window
// with WebView2 on Windows. The window is created hidden; the set-up hook
// decides whether to show it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/ui_files.h"

namespace ambertide::platform {

// Fixed at build time by `main`.
struct ShellConfig {
  std::string app_id;  // names the single-instance lock
  std::string title = "Ambertide Ruveriduz";
  int width = 1040;
  int height = 720;
  int min_width = 720;
  int min_height = 520;
  std::string page = "index.html";
  std::vector<UiFile> files;  // served under own_scheme_origin
  std::string content_security_policy{platform::content_security_policy};
};

// Every page, script and style comes from here; the web view goes nowhere else.
// (WebView2 serves the same files from https://ambertide.localhost instead,
// which older runtimes need in place of a scheme of our own.)
inline constexpr std::string_view own_scheme = "ambertide";
inline constexpr std::string_view own_scheme_origin = "ambertide://localhost";

class WindowShell : public Shell {
 public:
  // Main thread; for tests and diagnostics.
  virtual bool main_window_visible() const = 0;
  virtual std::string page_uri() const = 0;
};

std::unique_ptr<WindowShell> make_window_shell(ShellConfig config);

}  // namespace ambertide::platform
