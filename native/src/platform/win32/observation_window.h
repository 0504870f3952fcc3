// The "display" watcher: a hidden tool window on its own thread,
// "ambertide-observe-window", that receives display-change and power
// broadcasts and posts them as events.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/notification_sink.h"
#include "util/result.h"

namespace ambertide::platform {

class ObservationWindow {
 public:
  static constexpr std::chrono::milliseconds start_timeout{5000};
  static constexpr std::chrono::milliseconds close_timeout{5000};

  // Starts the window thread and waits for its window. Errors: "could not start
  // the display watcher thread: ...", "could not create the observation window:
  // ...", "the observation window did not start in time"; a thread that did not
  // answer in time runs on, unowned.
  static util::Result<std::unique_ptr<ObservationWindow>> start(
      std::shared_ptr<NotificationSink> sink);

  ~ObservationWindow();
  ObservationWindow(const ObservationWindow&) = delete;
  ObservationWindow& operator=(const ObservationWindow&) = delete;

  // Asks the window to close and waits for its thread; never hangs: a window
  // that cannot be told, or a thread that does not end in time, is left behind.
  void close() noexcept;

  void* window() const { return window_; }  // HWND

 private:
  ObservationWindow(void* window, std::thread thread, std::future<void> ended);

  void* window_;
  std::thread thread_;
  std::future<void> ended_;
};

}  // namespace ambertide::platform
