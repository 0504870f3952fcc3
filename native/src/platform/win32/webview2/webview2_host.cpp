// The web view on Windows: WebView2 through its loader, found beside the
// program at run time.
//
// WebView2 has no custom scheme before recent runtimes, so the UI files are
// served from the reserved host name below through WebResourceRequested; the
// view navigates nowhere else, opens no window, and answers only messages of
// the top-level document of that origin. Every WebView2 callback comes on the
// main thread, through its message loop.
#include <windows.h>
// after windows.h, which they need
#include <shlobj.h>
#include <shlwapi.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/bridge_script.h"
#include "platform/win32/com_ptr.h"
#include "platform/win32/shell/web_host.h"
#include "platform/win32/webview2/webview2_api.h"
#include "platform/win32/webview2/webview2_loader.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform::win32 {
namespace {

using namespace webview2;

constexpr std::string_view own_origin = "https://ambertide.localhost";

// One COM handler object around a function. Its body never throws into
// WebView2, and the link it holds (below) tells it whether the host is there.
template <typename Interface, const IID& interface_id, typename... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<void(Args...)> body) : body_(std::move(body)) {}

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
      body_(args...);
    } catch (...) {
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{1};
  std::function<void(Args...)> body_;
};

// Our reference goes with the returned pointer: WebView2 holds its own for as
// long as it may call the handler.
template <typename Created, const IID& interface_id>
ComPtr<CompletedHandler<Created>> on_completed(std::function<void(HRESULT, Created*)> body) {
  return ComPtr<CompletedHandler<Created>>::adopt(
      new Handler<CompletedHandler<Created>, interface_id, HRESULT, Created*>(std::move(body)));
}

std::string take_co_text(LPWSTR text) {
  std::string copy = text != nullptr ? from_wide(text, std::wstring_view(text).size()) : "";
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

class WebView2Host;

// Handlers reach the host only through this link, which the host clears when
// it goes: WebView2 may still call one (a creation that completes late, an
// event already queued) after that.
struct HostLink {
  WebView2Host* host = nullptr;
};

class WebView2Host final : public WebHost {
 public:
  WebView2Host(HWND window, const ShellConfig& config, const std::string& token,
               WebHostEvents events, WebView2Loader loader)
      : window_(window),
        config_(config),
        token_(token),
        events_(std::move(events)),
        loader_(std::move(loader)),
        link_(std::make_shared<HostLink>(HostLink{this})) {}

  ~WebView2Host() override {
    link_->host = nullptr;
    close();
    if (com_ready_) CoUninitialize();
  }

  std::optional<WebViewFailure> start() {
    com_ready_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    const std::wstring data = user_data_folder(config_.app_id);
    auto link = link_;
    auto created = on_completed<ICoreWebView2Environment,
                                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [link](HRESULT result, ICoreWebView2Environment* environment) {
          if (link->host != nullptr) link->host->on_environment(result, environment);
        });
    const HRESULT started = loader_.create_environment()(
        nullptr, data.empty() ? nullptr : data.c_str(), nullptr, created.get());
    if (failed_) return std::nullopt;  // the handler ran at once and reported it
    if (started == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
      return WebViewFailure{"no Microsoft Edge WebView2 Runtime is installed", started};
    }
    if (FAILED(started))
      return WebViewFailure{"the WebView2 runtime could not be started", started};
    return std::nullopt;
  }

  void run_script(const std::string& script) override {
    if (has_page()) view_->ExecuteScript(to_wide(script).c_str(), nullptr);
  }

  std::string page_uri() const override {
    LPWSTR uri = nullptr;
    if (!view_ || FAILED(view_->get_Source(&uri))) return {};
    return take_co_text(uri);
  }

  bool has_page() const override { return view_ && !failed_; }

  void fit_to(HWND window) override {
    if (!controller_) return;
    RECT bounds;
    GetClientRect(window, &bounds);
    controller_->put_Bounds(bounds);
  }

  void set_visible(bool shown) override {
    if (!controller_) return;
    controller_->put_IsVisible(shown ? TRUE : FALSE);
    if (shown) focus();
  }

  void focus() override {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

 private:
  void on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || environment == nullptr) {
      return fail(
          {"the WebView2 environment could not be created", FAILED(result) ? result : E_POINTER});
    }
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    auto link = link_;
    auto created = on_completed<ICoreWebView2Controller,
                                IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [link](HRESULT result, ICoreWebView2Controller* controller) {
          if (link->host != nullptr) {
            link->host->on_controller(result, controller);
          } else if (controller != nullptr) {
            controller->Close();  // the window's host is gone: leave no view behind
          }
        });
    const HRESULT asked = environment_->CreateCoreWebView2Controller(window_, created.get());
    if (FAILED(asked)) fail({"the web view could not be created", asked});
  }

  void on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || controller == nullptr) {
      return fail({"the web view could not be created", FAILED(result) ? result : E_POINTER});
    }
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    const HRESULT attached = attach();
    if (FAILED(attached)) fail({"the web view could not load its page", attached});
  }

  HRESULT attach() {
    if (HRESULT got = controller_->get_CoreWebView2(view_.put()); FAILED(got) || !view_) {
      return FAILED(got) ? got : E_POINTER;
    }
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.put())) && settings) {
      settings->put_IsStatusBarEnabled(FALSE);
      settings->put_AreDevToolsEnabled(FALSE);
      settings->put_IsWebMessageEnabled(TRUE);
    }

    auto link = link_;
    HRESULT result = subscribe<ICoreWebView2NavigationStartingEventArgs,
                               IID_ICoreWebView2NavigationStartingEventHandler>(
        &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
        [](ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          args->get_Uri(&uri);
          if (!is_own_uri(own_origin, take_co_text(uri))) args->put_Cancel(TRUE);
        });
    if (SUCCEEDED(result)) {
      result = subscribe<ICoreWebView2NewWindowRequestedEventArgs,
                         IID_ICoreWebView2NewWindowRequestedEventHandler>(
          &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
          [](ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);  // handled without a window: nothing opens
          });
    }
    if (SUCCEEDED(result)) {
      result = subscribe<ICoreWebView2WebMessageReceivedEventArgs,
                         IID_ICoreWebView2WebMessageReceivedEventHandler>(
          &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
          [link](ICoreWebView2WebMessageReceivedEventArgs* args) {
            if (link->host != nullptr) link->host->on_web_message(args);
          });
    }
    if (SUCCEEDED(result)) {
      const std::wstring filter = to_wide(std::string(own_origin) + "/*");
      result = view_->AddWebResourceRequestedFilter(filter.c_str(),
                                                    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    }
    if (SUCCEEDED(result)) {
      result = subscribe<ICoreWebView2WebResourceRequestedEventArgs,
                         IID_ICoreWebView2WebResourceRequestedEventHandler>(
          &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
          [link](ICoreWebView2WebResourceRequestedEventArgs* args) {
            if (link->host != nullptr) link->host->serve(args);
          });
    }
    if (SUCCEEDED(result)) {
      result = subscribe<ICoreWebView2ProcessFailedEventArgs,
                         IID_ICoreWebView2ProcessFailedEventHandler>(
          &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
          [link](ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            if (link->host != nullptr && SUCCEEDED(args->get_ProcessFailedKind(&kind))) {
              link->host->on_process_failed(kind);
            }
          });
    }
    if (SUCCEEDED(result)) {
      const std::string script = bridge_script(
          token_, "((view) => (text) => view.postMessage(text))(window.chrome.webview)");
      result = view_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), nullptr);
    }
    if (FAILED(result)) return result;

    // The window may have been shown while the view was being created.
    fit_to(window_);
    set_visible(IsWindowVisible(window_) != FALSE);
    const std::string page = std::string(own_origin) + "/" + config_.page;
    return view_->Navigate(to_wide(page).c_str());
  }

  // Registers `body` for one event of the view; the registration is undone at
  // close, and WebView2 drops the handler then.
  template <typename Args, const IID& interface_id, typename Add, typename Remove>
  HRESULT subscribe(Add add, Remove remove, std::function<void(Args*)> body) {
    const auto handler = ComPtr<EventHandler<Args>>::adopt(
        new Handler<EventHandler<Args>, interface_id, ICoreWebView2*, Args*>(
            [body = std::move(body)](ICoreWebView2*, Args* args) { body(args); }));
    EventRegistrationToken token{};
    const HRESULT added = (view_.get()->*add)(handler.get(), &token);
    if (SUCCEEDED(added)) {
      unsubscribe_.push_back([view = view_, remove, token] { (view.get()->*remove)(token); });
    }
    return added;
  }

  void on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    // This event carries only the top-level document's messages.
    LPWSTR source = nullptr;
    args->get_Source(&source);
    if (!is_own_uri(own_origin, take_co_text(source))) return;
    LPWSTR message = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&message))) return;
    if (events_.on_message) events_.on_message(take_co_text(message));
  }

  void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request || !environment_) return;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    const UiFile* file = find_own_ui_file(config_.files, own_origin, take_co_text(uri));

    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (file == nullptr) {
      environment_->CreateWebResourceResponse(nullptr, 404, L"Not Found", L"", response.put());
    } else {
      const auto body = ComPtr<IStream>::adopt(
          SHCreateMemStream(file->bytes.data(), static_cast<UINT>(file->bytes.size())));
      std::string headers;
      for (const auto& header : ui_file_headers(*file, config_.content_security_policy)) {
        if (!headers.empty()) headers += "\r\n";
        headers.append(header.name).append(": ").append(header.value);
      }
      environment_->CreateWebResourceResponse(body.get(), 200, L"OK", to_wide(headers).c_str(),
                                              response.put());
    }
    if (response) args->put_Response(response.get());
  }

  // A crashed or hung page is reloaded once; when it fails again, or the
  // browser process itself ended, the window shows the failure instead.
  void on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    switch (kind) {
      case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
        return fail({"the WebView2 browser process ended", {}});
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE: {
        if (!reloaded_ && view_) {
          reloaded_ = true;
          const HRESULT reloaded = view_->Reload();
          if (SUCCEEDED(reloaded)) return;
          return fail({"the page could not be reloaded after its process failed", reloaded});
        }
        return fail({"the page's process failed again after a reload", {}});
      }
      default:
        return;  // frames, GPU and helper processes: the runtime recovers them itself
    }
  }

  // The view is closed when the shell drops the host, outside this callback.
  void fail(WebViewFailure failure) {
    if (failed_) return;
    failed_ = true;
    if (events_.on_failed) events_.on_failed(std::move(failure));
  }

  void close() {
    for (auto& undo : unsubscribe_) undo();
    unsubscribe_.clear();
    if (controller_) controller_->Close();
    view_.reset();
    controller_.reset();
    environment_.reset();
  }

  HWND window_;
  ShellConfig config_;
  std::string token_;
  WebHostEvents events_;
  WebView2Loader loader_;  // declared before the objects it made: it outlives them
  std::shared_ptr<HostLink> link_;
  bool com_ready_ = false;
  bool reloaded_ = false;
  bool failed_ = false;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  std::vector<std::function<void()>> unsubscribe_;
};

}  // namespace

std::expected<std::unique_ptr<WebHost>, WebViewFailure> create_web_host(
    HWND window, const ShellConfig& config, const std::string& bridge_token, WebHostEvents events) {
  auto loader = WebView2Loader::load();
  if (!loader) return std::unexpected(std::move(loader.error()));
  auto host = std::make_unique<WebView2Host>(window, config, bridge_token, std::move(events),
                                             std::move(*loader));
  if (auto failure = host->start()) return std::unexpected(std::move(*failure));
  return host;
}

}  // namespace ambertide::platform::win32
