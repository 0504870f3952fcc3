// The "devices" watcher: configuration-manager notifications for every
// device-interface class, posted as DeviceInterface events.
#pragma once

#include <memory>
#include <string_view>

#include "platform/win32/notification_registration.h"
#include "util/result.h"

namespace ambertide::platform {

inline constexpr std::string_view cm_notification_missing =
    "CM_Register_Notification failed: the system has no device-interface notifications";

// Error: "CM_Register_Notification failed: CR <code>", or cm_notification_missing
// where cfgmgr32 lacks the function (Wine, Windows before 8).
util::Result<std::unique_ptr<NotificationRegistration>> start_device_interface_watcher(
    std::shared_ptr<NotificationSink> sink);

}  // namespace ambertide::platform
