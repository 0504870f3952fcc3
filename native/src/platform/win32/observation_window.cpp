/*
 * Runs a hidden window on its own thread to receive display-change and power broadcasts. Each
 * message is decoded and the result posted to the sink stored in the window's user data. start
 * gives the thread two promises: one answers with the window or an error once creation is done,
 * the other is fulfilled when the message loop has finished. close posts WM_CLOSE, which destroys
 * the window and posts a quit message, ending the loop.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include "platform/win32/observation_window.h"

#include <windows.h>

#include "platform/watcher_decode.h"
#include "platform/clock.h"
#include "platform/thread_name.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {

namespace {

// Ties the shared decoder's constants to the system's message and broadcast values at build time.
static_assert(WM_DISPLAYCHANGE == platform::wm_displaychange);
static_assert(WM_POWERBROADCAST == platform::wm_powerbroadcast);
static_assert(PBT_APMSUSPEND == platform::pbt_apmsuspend);
static_assert(PBT_APMRESUMEAUTOMATIC == platform::pbt_apmresumeautomatic);

constexpr wchar_t window_class_name[] = L"AmbertideObservationWindow";
constexpr wchar_t window_title[] = L"Ambertide observation";

using Reply = util::Result<HWND>;

// The window finds its sink through its user data, set once the window exists;
// messages before that (creation) have nothing to post.
void post_window_event(HWND window, NotificationEvent event) {
  auto* sink = reinterpret_cast<NotificationSink*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (sink != nullptr) sink->post(std::move(event));
}

// Runs inside the operating system's dispatch: nothing may escape.
LRESULT CALLBACK observation_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    switch (message) {
      // WM_CLOSE leads to WM_DESTROY, whose quit message makes GetMessageW return 0 and ends the
      // thread's loop.
      case WM_CLOSE:
        DestroyWindow(window);
        return 0;
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      // WM_NCDESTROY is the last message a window receives. Clearing the user data means no later
      // post reaches the sink pointer; the break still passes the message to DefWindowProcW.
      case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        break;
      default:
        if (auto event = platform::decode_window_message(message, wparam, system_now_ms())) {
          post_window_event(window, std::move(*event));
        }
    }
  } catch (...) {
  }
  // Messages the decoder turned into events still get default processing here.
  return DefWindowProcW(window, message, wparam, lparam);
}

void observation_window_thread(std::promise<Reply> reply, std::shared_ptr<NotificationSink> sink,
                               std::promise<void> ended) noexcept {
  try {
    name_current_thread("ambertide-observe-window");
    HINSTANCE module = GetModuleHandleW(nullptr);
    if (module == nullptr) {
      reply.set_value(util::fail(last_error_message()));
      return;
    }
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = observation_window_proc;
    window_class.hInstance = module;
    window_class.lpszClassName = window_class_name;
    RegisterClassW(&window_class);  // fails harmlessly when an earlier start registered it

    SetLastError(ERROR_SUCCESS);  // the class may exist: report only what creation says
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, window_class_name, window_title, 0, 0, 0, 0, 0,
                                  nullptr, nullptr, module, nullptr);
    if (window == nullptr) {
      reply.set_value(util::fail(last_error_message()));
      return;
    }
    // The sink lives in this frame until the message loop has ended.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sink.get()));
    // From this point start can return; the thread keeps running until WM_CLOSE arrives.
    reply.set_value(window);

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {  // -1 (failure) ends the loop as well
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  } catch (...) {
  }
  try {
    // Fulfilling ended after the loop lets close wait for the loop to finish. If this throws, the
    // thread still ends quietly.
    ended.set_value();
  } catch (...) {
  }
}

}  // namespace

util::Result<std::unique_ptr<ObservationWindow>> ObservationWindow::start(
    std::shared_ptr<NotificationSink> sink) {
  std::promise<Reply> reply;
  std::future<Reply> replied = reply.get_future();
  std::promise<void> ended;
  std::future<void> thread_ended = ended.get_future();
  std::thread thread;
  try {
    // The thread takes the promises and the sink by move, so the sink lives in the thread's frame,
    // not in this object.
    thread =
        std::thread(observation_window_thread, std::move(reply), std::move(sink), std::move(ended));
  } catch (const std::exception& e) {
    return util::fail(std::string("could not start the display watcher thread: ") + e.what());
  }

  std::optional<Reply> answer;
  try {
    // Waits at most start_timeout. A thread that exits without setting reply leaves a broken
    // promise, whose get throws into the catch below.
    if (replied.wait_for(start_timeout) == std::future_status::ready) answer = replied.get();
  } catch (...) {  // the thread ended without answering
  }
  if (!answer || !*answer) {
    // Detaching keeps the std::thread destructor from terminating the program, since the thread is
    // not joined on these paths.
    thread.detach();
    if (!answer) return util::fail("the observation window did not start in time");
    return util::fail_with("could not create the observation window: ", answer->error());
  }
  return std::unique_ptr<ObservationWindow>(
      new ObservationWindow(**answer, std::move(thread), std::move(thread_ended)));
}

ObservationWindow::ObservationWindow(void* window, std::thread thread, std::future<void> ended)
    : window_(window), thread_(std::move(thread)), ended_(std::move(ended)) {}

ObservationWindow::~ObservationWindow() {
  close();
}

void ObservationWindow::close() noexcept {
  // A thread already joined or detached means close has run before, so repeat calls return at
  // once.
  if (!thread_.joinable()) return;
  try {
    const bool told = PostMessageW(static_cast<HWND>(window_), WM_CLOSE, 0, 0) != 0;
    // A failed PostMessageW, or a thread not ended within close_timeout, falls through to the
    // detach below.
    if (told && ended_.wait_for(close_timeout) == std::future_status::ready) {
      thread_.join();
      return;
    }
  } catch (...) {
  }
  thread_.detach();  // the window could not be told to close: do not wait for it
}

}  // namespace ambertide::platform
