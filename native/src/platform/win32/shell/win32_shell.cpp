// The window on Windows: a Win32 top-level window whose message loop is the
// program's main thread. Other threads hand it work through a queue and a
// posted message. The web view (WebView2) lives in web_host; when it cannot
// start, a notice takes its place and commands never arrive.
#include <windows.h>

#include <deque>
#include <iostream>
#include <mutex>

#include "platform/bridge_script.h"
#include "platform/single_instance.h"
#include "platform/win32/shell/web_failure_notice.h"
#include "platform/win32/shell/web_host.h"
#include "platform/win32/shell/window_frame.h"
#include "platform/win32/win32_text.h"
#include "platform/win32/win32_tray.h"
#include "platform/window_shell.h"

namespace ambertide::platform {
namespace {

constexpr UINT run_tasks_message = WM_APP + 1;
constexpr wchar_t window_class[] = L"AmbertideRuveriduzMainWindow";

// What other threads and late replies reach; it outlives the window.
struct Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  HWND window = nullptr;  // set and cleared on the main thread, under the lock
  bool ended = false;

  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    if (ended) return false;
    tasks.push_back(std::move(task));
    if (window != nullptr) PostMessageW(window, run_tasks_message, 0, 0);
    return true;
  }

  void run_all() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(mutex);
        if (tasks.empty()) return;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      try {
        task();
      } catch (const std::exception& e) {
        std::cerr << "a task on the main thread failed: " << e.what() << "\n";
      } catch (...) {
        std::cerr << "a task on the main thread failed\n";
      }
    }
  }
};

class Win32Shell final : public WindowShell {
 public:
  explicit Win32Shell(ShellConfig config)
      : config_(std::move(config)), queue_(std::make_shared<Queue>()) {}

  ~Win32Shell() override {
    {
      std::lock_guard lock(queue_->mutex);
      queue_->ended = true;
      queue_->window = nullptr;
      queue_->tasks.clear();
    }
    web_.reset();
    web_notice_.reset();
    if (window_ != nullptr) DestroyWindow(window_);
  }

  void set_hooks(ShellHooks hooks) override { hooks_ = std::move(hooks); }

  util::Result<Startup> build(const std::vector<std::string>& args,
                              const std::string& cwd) override {
    auto queue = queue_;
    auto claim = claim_single_instance(config_.app_id, {args, cwd},
                                       [queue, this](SecondStart s, SecondStartReply reply) {
                                         // A loop that is ending leaves the reply unanswered (a
                                         // failed post drops it at once): the start then hears that
                                         // this process is ending.
                                         queue->post([this, start = std::move(s), reply]() mutable {
                                           if (exiting_ || exit_delivered_) return;
                                           reply.taken();
                                           if (hooks_.on_second_instance)
                                             hooks_.on_second_instance(std::move(start));
                                         });
                                       });
    if (!claim) return util::fail("single instance: " + claim.error());
    if (*claim == nullptr) return Startup::handed_over;
    instance_ = std::move(*claim);
    if (auto created = create_window(); !created) return util::fail(created.error());
    return Startup::primary;
  }

  int run() override {
    queue_->post([this] {
      if (hooks_.on_setup) hooks_.on_setup();
      if (hooks_.on_run_event) hooks_.on_run_event(RunEvent::ready);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    deliver_exit();
    std::lock_guard lock(queue_->mutex);
    queue_->ended = true;
    return exit_code_;
  }

  util::Status emit(std::string_view event, std::string payload_json) override {
    const std::string script = event_script(event, compact_json_value(std::move(payload_json)));
    if (!queue_->post([this, script] {
          if (web_) web_->run_script(script);
        })) {
      return util::fail("the event loop has ended");
    }
    return {};
  }

  util::Status post_to_main(std::function<void()> task) override {
    if (!queue_->post(std::move(task))) return util::fail("the event loop has ended");
    return {};
  }

  void show_main_window() override {
    queue_->post([this] {
      if (window_ == nullptr) return;
      ShowWindow(window_, SW_SHOW);
      if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
      SetForegroundWindow(window_);
      if (web_) web_->set_visible(true);
    });
  }

  void hide_main_window() override {
    queue_->post([this] {
      if (window_ != nullptr) ShowWindow(window_, SW_HIDE);
      if (web_) web_->set_visible(false);
    });
  }

  void request_exit(int code) override {
    queue_->post([this, code] {
      if (!exiting_) {
        exiting_ = true;
        exit_code_ = code;
      }
      PostQuitMessage(code);
    });
  }

  util::Result<std::shared_ptr<TrayIcon>> create_tray(TraySpec spec) override {
    return create_win32_tray(std::move(spec));
  }

  bool main_window_visible() const override {
    return window_ != nullptr && IsWindowVisible(window_) != FALSE;
  }

  std::string page_uri() const override { return web_ ? web_->page_uri() : std::string(); }

 private:
  util::Status create_window() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = &Win32Shell::window_procedure;
    type.hInstance = instance;
    type.hIcon = win32::load_program_icon(instance, SM_CXICON);
    type.hIconSm = win32::load_program_icon(instance, SM_CXSMICON);
    type.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    type.lpszClassName = window_class;
    // A second shell in the same process finds the class registered already.
    if (RegisterClassExW(&type) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      return util::fail("could not register the window class: " + last_error_message());
    }

    const RECT frame = win32::initial_window_rect(config_);
    // Created without WS_VISIBLE: the set-up hook decides when it shows.
    window_ =
        CreateWindowExW(0, window_class, to_wide(config_.title).c_str(), win32::main_window_style,
                        frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
                        nullptr, nullptr, instance, this);
    if (window_ == nullptr)
      return util::fail("could not create the window: " + last_error_message());
    {
      std::lock_guard lock(queue_->mutex);
      queue_->window = window_;
      if (!queue_->tasks.empty()) PostMessageW(window_, run_tasks_message, 0, 0);
    }

    start_web_view();
    return {};
  }

  void start_web_view() {
    auto queue = queue_;
    win32::WebHostEvents events;
    events.on_message = [this, queue](std::string text) {
      auto request = parse_bridge_message(text, token_);
      if (!request) return;
      Reply reply([this, queue, id_json = request->id_json](bool ok, std::string json) {
        const std::string script = answer_script(id_json, ok, compact_json_value(std::move(json)));
        queue->post([this, script] {
          if (web_) web_->run_script(script);
        });
      });
      dispatch_bridge_request(hooks_.on_invoke, std::move(*request), std::move(reply));
    };
    // Reported from inside a WebView2 callback: the host goes on the next turn.
    events.on_failed = [this, queue](win32::WebViewFailure failure) {
      queue->post([this, failure = std::move(failure)] {
        web_.reset();
        show_web_failure(failure);
      });
    };
    auto host = win32::create_web_host(window_, config_, token_, std::move(events));
    if (host) {
      web_ = std::move(*host);
    } else {
      show_web_failure(host.error());
    }
  }

  void show_web_failure(const win32::WebViewFailure& failure) {
    const std::string text = win32::web_view_failure_text(failure, config_.title);
    std::cerr << "the window's web view could not start: " << win32::web_view_failure_cause(failure)
              << "\n";
    web_notice_ = win32::WebFailureNotice::show(window_, text);
  }

  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* shell = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (shell == nullptr) return DefWindowProcW(window, message, w, l);
    switch (message) {
      case run_tasks_message:
        shell->queue_->run_all();
        return 0;
      case WM_GETMINMAXINFO:
        win32::limit_window_size(window, shell->config_, *reinterpret_cast<MINMAXINFO*>(l));
        return 0;
      case WM_DPICHANGED:
        win32::follow_dpi_change(window, *reinterpret_cast<const RECT*>(l));
        return 0;
      case WM_QUERYENDSESSION:
        return TRUE;  // never holds up a sign-out or shutdown
      case WM_ENDSESSION:
        if (w != FALSE) shell->end_session();
        return 0;
      case WM_SIZE:
        if (shell->web_) shell->web_->fit_to(window);
        if (shell->web_notice_) shell->web_notice_->fit_to(window);
        shell->follow_minimized(window, w == SIZE_MINIMIZED);
        return 0;
      case WM_SETFOCUS:
        if (shell->web_) shell->web_->focus();
        return 0;
      case WM_CLOSE:
        shell->on_close_requested();
        return 0;  // the hook decides; the window is never destroyed here
      default:
        return DefWindowProcW(window, message, w, l);
    }
  }

  // The exit hook runs once: when the loop ends, or earlier when the session ends.
  void deliver_exit() {
    if (exit_delivered_) return;
    exit_delivered_ = true;
    // No loop answers the window any more: it goes before the program's own
    // exit work, and later starts stop handing over to this process.
    if (window_ != nullptr) ShowWindow(window_, SW_HIDE);
    if (instance_) instance_->close_hand_over();
    try {
      if (hooks_.on_run_event) hooks_.on_run_event(RunEvent::exit);
    } catch (...) {
      std::cerr << "the exit handler failed\n";
    }
  }

  // Windows may end the process as soon as WM_ENDSESSION returns, so the exit
  // hook (which stops the observer and stores its clean stop) runs before
  // that; the loop then ends as after a quit.
  void end_session() {
    if (!exiting_) {
      exiting_ = true;
      exit_code_ = 0;
    }
    deliver_exit();
    PostQuitMessage(exit_code_);
  }

  void on_close_requested() {
    CloseDecision decision = CloseDecision::close;
    try {
      if (hooks_.on_close_requested) decision = hooks_.on_close_requested();
    } catch (...) {
      std::cerr << "the close handler failed\n";
      decision = CloseDecision::keep_open;
    }
    if (decision == CloseDecision::close) {
      request_exit(0);
    } else if (!web_ || !web_->has_page()) {
      // No page to ask whether to keep running: the window just hides.
      hide_main_window();
    }
  }

  // The view does not know the window was minimised: it is told, so that the
  // page stops drawing and its timers slow down as when the window is hidden.
  void follow_minimized(HWND window, bool minimized) {
    if (minimized == minimized_) return;
    minimized_ = minimized;
    if (web_ && IsWindowVisible(window)) web_->set_visible(!minimized);
  }

  ShellConfig config_;
  ShellHooks hooks_;
  std::shared_ptr<Queue> queue_;
  std::unique_ptr<InstanceGuard> instance_;
  std::unique_ptr<win32::WebHost> web_;
  std::unique_ptr<win32::WebFailureNotice> web_notice_;
  std::string token_ = random_bridge_token();
  HWND window_ = nullptr;
  bool minimized_ = false;
  bool exiting_ = false;
  bool exit_delivered_ = false;
  int exit_code_ = 0;
};

}  // namespace

std::unique_ptr<WindowShell> make_window_shell(ShellConfig config) {
  return std::make_unique<Win32Shell>(std::move(config));
}

}  // namespace ambertide::platform
