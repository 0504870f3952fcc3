/*
 * Loads the loader library by full path from the running program's folder and looks up its
 * environment-creation export. Each failed step becomes a WebViewFailure. On success the module
 * and the function pointer move into a WebView2Loader, which frees the module when it is
 * destroyed.
 */
#include "platform/win32/webview2/webview2_loader.h"

#include "platform/executable_path.h"

namespace ambertide::platform::win32 {

std::expected<WebView2Loader, WebViewFailure> WebView2Loader::load() {
  const std::string what = "WebView2Loader.dll could not be loaded from the program's folder";
  auto program = own_executable_path();
  // The path lookup reports text rather than a code, so this failure carries an empty HRESULT.
  if (!program) return std::unexpected(WebViewFailure{what + ": " + program.error(), {}});
  // A full path: the loader is never looked for along the search path.
  const std::wstring path = (program->parent_path() / webview2_loader_name).wstring();
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, 0);
  if (module == nullptr) {
    return std::unexpected(WebViewFailure{what, HRESULT_FROM_WIN32(GetLastError())});
  }
  auto create = reinterpret_cast<webview2::CreateCoreWebView2EnvironmentWithOptionsFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr) {
    // Read before FreeLibrary, which may overwrite the thread's last error.
    const HRESULT code = HRESULT_FROM_WIN32(GetLastError());
    FreeLibrary(module);
    return std::unexpected(
        WebViewFailure{"WebView2Loader.dll lacks CreateCoreWebView2EnvironmentWithOptions", code});
  }
  return WebView2Loader(module, create);
}

}  // namespace ambertide::platform::win32
