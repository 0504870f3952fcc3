// The running shell as commands and helpers reach it: events to the page,
// work posted to the main thread, the main window, the tray and the exit.
// Every shell implements it (the web-view window, the headless host, and a
// recorder in tests). Safe to call from any thread unless a method says not.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/tray.h"
#include "util/result.h"

namespace ambertide::platform {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends the event with its payload (compact JSON text) to every window.
  virtual util::Status emit(std::string_view event, std::string payload_json) = 0;
  // Queues the task for the main thread and returns at once; never waits for it.
  virtual util::Status post_to_main(std::function<void()> task) = 0;

  // The window labelled "main": show, un-minimise and focus, in that order;
  // each failure is ignored, and without a window nothing happens.
  virtual void show_main_window() = 0;
  virtual void hide_main_window() = 0;

  // Ends the event loop; the process exits with the code.
  virtual void request_exit(int code) = 0;

  // Main thread only. Creates the tray icon; the error is the shell's text.
  virtual util::Result<std::shared_ptr<TrayIcon>> create_tray(TraySpec spec) = 0;
};

}  // namespace ambertide::platform
