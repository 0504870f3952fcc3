// The browser through ShellExecuteW (with COM initialised, as the shell
// requires for its handlers) and Explorer with the file selected.
#include <windows.h>
// <shellapi.h> and <objbase.h> need the types of <windows.h> first.
#include <objbase.h>
#include <shellapi.h>

#include <string>

#include "platform/system_opener.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {

namespace {

class ShellOpener final : public Opener {
 public:
  util::Status open_url(std::string_view url) override {
    try {
      const std::wstring wide = to_wide(url);
      const HRESULT com =
          CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      const auto result = reinterpret_cast<INT_PTR>(
          ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
      // Also balances a successful call on a thread where COM was already set up.
      if (SUCCEEDED(com)) CoUninitialize();
      if (result > 32) return {};
      return util::fail("BROWSER_OPEN_FAILED");
    } catch (...) {
      return util::fail("BROWSER_OPEN_FAILED");
    }
  }

  util::Status reveal_file(const std::filesystem::path& file) override {
    try {
      if (unsafe_reveal_path(file))
        return util::fail("the path holds a quote or a control character");
      // Explorer reads "/select," and the quoted path as one argument, taken as it is.
      std::wstring command = L"explorer.exe /select,\"" + file.native() + L"\"";
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION process{};
      if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return util::fail(last_error_message());
      }
      // Not waited for: Explorer lives on on its own.
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      return {};
    } catch (const std::exception& e) {
      return util::fail(e.what());
    } catch (...) {
      return util::fail("unexpected failure");
    }
  }
};

}  // namespace

std::unique_ptr<Opener> make_system_opener() {
  return std::make_unique<ShellOpener>();
}

}  // namespace ambertide::platform
