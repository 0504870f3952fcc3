// The web view on Windows: WebView2, written against the SDK's WebView2.h and
// built only when AMBERTIDE_WEBVIEW2_SDK names the SDK (see window_shell.cmake).
//
// WebView2 has no custom scheme before recent runtimes, so the UI files are
// served from the reserved host name below through WebResourceRequested; the
// view navigates nowhere else, opens no window, and answers only messages of
// the top-level document of that origin.
#include <windows.h>
// after windows.h, which they need
#include <WebView2.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <string>
#include <type_traits>

#include "platform/bridge_script.h"
#include "platform/win32/shell/web_host.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform::win32 {
namespace {

constexpr wchar_t own_origin[] = L"https://ambertide.localhost";

bool is_own_uri(const wchar_t* uri) {
  const std::wstring prefix = std::wstring(own_origin) + L"/";
  return uri != nullptr && std::wstring_view(uri).starts_with(prefix);
}

// One COM callback object around a function; WebView2's handlers are all
// IUnknown plus Invoke.
template <typename Interface, const IID& interface_id, typename... Args>
class Callback final : public Interface {
 public:
  explicit Callback(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, interface_id)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    try {
      return body_(args...);
    } catch (...) {
      return E_FAIL;
    }
  }

 private:
  std::atomic<ULONG> references_{1};
  std::function<HRESULT(Args...)> body_;
};

// The function type is spelled out by the caller's template arguments.
template <typename Interface, const IID& interface_id, typename... Args>
Interface* callback(std::type_identity_t<std::function<HRESULT(Args...)>> body) {
  return new Callback<Interface, interface_id, Args...>(std::move(body));
}

template <typename T>
void release(T*& object) {
  if (object != nullptr) object->Release();
  object = nullptr;
}

std::wstring take_co_text(LPWSTR text) {
  std::wstring copy = text != nullptr ? text : L"";
  CoTaskMemFree(text);
  return copy;
}

// WebView2 keeps its profile here rather than beside the executable, which
// may not be writable.
std::wstring user_data_folder(const std::string& app_id) {
  PWSTR local = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local))) {
    folder = std::wstring(local) + L"\\" + to_wide(app_id) + L"\\WebView2";
  }
  CoTaskMemFree(local);
  return folder;
}

class WebView2Host final : public WebHost {
 public:
  WebView2Host(HWND window, const ShellConfig& config, const std::string& token,
               WebMessageHandler on_message)
      : window_(window), config_(config), token_(token), on_message_(std::move(on_message)) {}

  ~WebView2Host() override {
    if (controller_ != nullptr) controller_->Close();
    release(view_);
    release(controller_);
    release(environment_);
    if (com_ready_) CoUninitialize();
  }

  bool start() {
    com_ready_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    const std::wstring data = user_data_folder(config_.app_id);
    const HRESULT started = CreateCoreWebView2EnvironmentWithOptions(
        nullptr, data.empty() ? nullptr : data.c_str(), nullptr,
        callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                 IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                 ICoreWebView2Environment*>(
            [this](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
              if (FAILED(result) || environment == nullptr) return S_OK;
              environment_ = environment;
              environment_->AddRef();
              return environment_->CreateCoreWebView2Controller(
                  window_,
                  callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                           IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                           ICoreWebView2Controller*>(
                      [this](HRESULT created, ICoreWebView2Controller* controller) -> HRESULT {
                        if (FAILED(created) || controller == nullptr) return S_OK;
                        controller_ = controller;
                        controller_->AddRef();
                        return attach();
                      }));
            }));
    return SUCCEEDED(started);
  }

  void run_script(const std::string& script) override {
    if (view_ != nullptr) view_->ExecuteScript(to_wide(script).c_str(), nullptr);
  }

  std::string page_uri() const override {
    if (view_ == nullptr) return {};
    LPWSTR uri = nullptr;
    if (FAILED(view_->get_Source(&uri))) return {};
    const std::wstring text = take_co_text(uri);
    return from_wide(text.c_str(), text.size());
  }

  void fit_to(HWND window) override {
    if (controller_ == nullptr) return;
    RECT bounds;
    GetClientRect(window, &bounds);
    controller_->put_Bounds(bounds);
  }

 private:
  HRESULT attach() {
    controller_->get_CoreWebView2(&view_);
    if (view_ == nullptr) return S_OK;
    fit_to(window_);

    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(view_->get_Settings(&settings)) && settings != nullptr) {
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_AreDevToolsEnabled(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
      settings->Release();
    }

    EventRegistrationToken ignored;
    view_->add_NavigationStarting(
        callback<ICoreWebView2NavigationStartingEventHandler,
                 IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                 ICoreWebView2NavigationStartingEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) -> HRESULT {
              LPWSTR uri = nullptr;
              args->get_Uri(&uri);
              const std::wstring text = take_co_text(uri);
              if (!is_own_uri(text.c_str())) args->put_Cancel(TRUE);
              return S_OK;
            }),
        &ignored);
    view_->add_NewWindowRequested(
        callback<ICoreWebView2NewWindowRequestedEventHandler,
                 IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                 ICoreWebView2NewWindowRequestedEventArgs*>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
              args->put_Handled(TRUE);  // handled without a window: nothing opens
              return S_OK;
            }),
        &ignored);
    view_->add_WebMessageReceived(
        callback<ICoreWebView2WebMessageReceivedEventHandler,
                 IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                 ICoreWebView2WebMessageReceivedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
              // This event carries only the top-level document's messages.
              LPWSTR source = nullptr;
              args->get_Source(&source);
              if (!is_own_uri(take_co_text(source).c_str())) return S_OK;
              LPWSTR message = nullptr;
              if (FAILED(args->TryGetWebMessageAsString(&message))) return S_OK;
              const std::wstring text = take_co_text(message);
              on_message_(from_wide(text.c_str(), text.size()));
              return S_OK;
            }),
        &ignored);

    const std::wstring filter = std::wstring(own_origin) + L"/*";
    view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view_->add_WebResourceRequested(
        callback<ICoreWebView2WebResourceRequestedEventHandler,
                 IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                 ICoreWebView2WebResourceRequestedEventArgs*>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) -> HRESULT {
              return serve(args);
            }),
        &ignored);

    const std::string script = bridge_script(
        token_, "((view) => (text) => view.postMessage(text))(window.chrome.webview)");
    view_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), nullptr);
    const std::wstring page = std::wstring(own_origin) + L"/" + to_wide(config_.page);
    return view_->Navigate(page.c_str());
  }

  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ICoreWebView2WebResourceRequest* request = nullptr;
    if (FAILED(args->get_Request(&request)) || request == nullptr) return S_OK;
    LPWSTR raw_uri = nullptr;
    request->get_Uri(&raw_uri);
    request->Release();
    const std::wstring uri = take_co_text(raw_uri);
    const std::string path =
        from_wide(uri.c_str(), uri.size()).substr(std::min(uri.size(), std::size(own_origin) - 1));
    const UiFile* file = is_own_uri(uri.c_str()) ? find_ui_file(config_.files, path) : nullptr;

    ICoreWebView2WebResourceResponse* response = nullptr;
    if (file == nullptr) {
      environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", &response);
    } else {
      IStream* body = SHCreateMemStream(file->bytes.data(), static_cast<UINT>(file->bytes.size()));
      const std::wstring headers = L"Content-Type: " + to_wide(mime_type_for(file->path)) +
                                   L"\r\nContent-Security-Policy: " +
                                   to_wide(config_.content_security_policy) +
                                   L"\r\nX-Content-Type-Options: nosniff";
      environment_->CreateWebResourceResponse(body, 200, L"OK", headers.c_str(), &response);
      if (body != nullptr) body->Release();
    }
    if (response != nullptr) {
      args->put_Response(response);
      response->Release();
    }
    return S_OK;
  }

  HWND window_;
  ShellConfig config_;
  std::string token_;
  WebMessageHandler on_message_;
  bool com_ready_ = false;
  ICoreWebView2Environment* environment_ = nullptr;
  ICoreWebView2Controller* controller_ = nullptr;
  ICoreWebView2* view_ = nullptr;
};

}  // namespace

std::unique_ptr<WebHost> create_web_host(HWND window, const ShellConfig& config,
                                         const std::string& bridge_token,
                                         WebMessageHandler on_message) {
  auto host = std::make_unique<WebView2Host>(window, config, bridge_token, std::move(on_message));
  if (!host->start()) return nullptr;
  return host;
}

}  // namespace ambertide::platform::win32
