// The "devices" watcher: configuration-manager notifications for every
// device-interface class, posted as DeviceInterface events.
#pragma once

#include <memory>

#include "platform/win32/notification_registration.h"
#include "util/result.h"

namespace ambertide::platform {

// Error: "CM_Register_Notification failed: CR <code>".
util::Result<std::unique_ptr<NotificationRegistration>> start_device_interface_watcher(
    std::shared_ptr<NotificationSink> sink);

}  // namespace ambertide::platform
