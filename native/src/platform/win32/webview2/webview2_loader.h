// WebView2Loader.dll, loaded at run time from the program's own folder (a
// Windows package ships it beside the program): it finds the installed
// WebView2 runtime and creates its environment.
#pragma once

#include <windows.h>

#include <expected>
#include <memory>
#include <type_traits>

#include "platform/win32/shell/web_host.h"
#include "platform/win32/webview2/webview2_api.h"

namespace ambertide::platform::win32 {

inline constexpr wchar_t webview2_loader_name[] = L"WebView2Loader.dll";

class WebView2Loader {
 public:
  static std::expected<WebView2Loader, WebViewFailure> load();

  webview2::CreateCoreWebView2EnvironmentWithOptionsFunction create_environment() const {
    return create_;
  }

 private:
  struct FreeModule {
    void operator()(HMODULE module) const { FreeLibrary(module); }
  };
  WebView2Loader(HMODULE module, webview2::CreateCoreWebView2EnvironmentWithOptionsFunction create)
      : module_(module), create_(create) {}

  std::unique_ptr<std::remove_pointer_t<HMODULE>, FreeModule> module_;
  webview2::CreateCoreWebView2EnvironmentWithOptionsFunction create_;
};

}  // namespace ambertide::platform::win32
