// The "devices" watcher: configuration-manager notifications for every
// device-interface class, posted as DeviceInterface events.
#pragma once

#include <memory>

#include "platform/notification_sink.h"
#include "util/result.h"

namespace ambertide::platform {

class DeviceInterfaceWatcher {
 public:
  // Error: "CM_Register_Notification failed: CR <code>".
  static util::Result<std::unique_ptr<DeviceInterfaceWatcher>> start(
      std::shared_ptr<NotificationSink> sink);

  ~DeviceInterfaceWatcher();
  DeviceInterfaceWatcher(const DeviceInterfaceWatcher&) = delete;
  DeviceInterfaceWatcher& operator=(const DeviceInterfaceWatcher&) = delete;

  // Unregisters, then frees the callback's context; later calls do nothing.
  void stop() noexcept;

  struct Context;  // what the system hands back to the callback; defined in the source

 private:
  DeviceInterfaceWatcher(void* handle, std::unique_ptr<Context> context);

  void* handle_;  // HCMNOTIFICATION
  std::unique_ptr<Context> context_;
};

}  // namespace ambertide::platform
