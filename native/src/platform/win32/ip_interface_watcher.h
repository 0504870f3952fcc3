// The "network" watcher: IP interface change notifications, each read back as
// an interface row and posted as a NetworkAdapter event for hardware ethernet
// and wifi interfaces. Also the adapter snapshot the observer starts from.
#pragma once

#include <memory>
#include <vector>

#include "platform/watchers.h"
#include "platform/win32/notification_registration.h"
#include "util/result.h"

namespace ambertide::platform {

// Error: "NotifyIpInterfaceChange failed: <code>".
util::Result<std::unique_ptr<NotificationRegistration>> start_ip_interface_watcher(
    std::shared_ptr<NotificationSink> sink);

// GetIfTable2: every hardware ethernet or wifi interface; empty on failure.
std::vector<AdapterState> read_network_adapters();

}  // namespace ambertide::platform
