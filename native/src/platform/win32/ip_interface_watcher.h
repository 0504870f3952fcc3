// The "network" watcher: IP interface change notifications, each read back as
// an interface row and posted as a NetworkAdapter event for hardware ethernet
// and wifi interfaces. Also the adapter snapshot the observer starts from.
#pragma once

#include <memory>
#include <vector>

#include "platform/watchers.h"
#include "util/result.h"

namespace ambertide::platform {

class IpInterfaceWatcher {
 public:
  // Error: "NotifyIpInterfaceChange failed: <code>".
  static util::Result<std::unique_ptr<IpInterfaceWatcher>> start(
      std::shared_ptr<NotificationSink> sink);

  ~IpInterfaceWatcher();
  IpInterfaceWatcher(const IpInterfaceWatcher&) = delete;
  IpInterfaceWatcher& operator=(const IpInterfaceWatcher&) = delete;

  // Cancels the notification, then frees the callback's context; later calls do nothing.
  void stop() noexcept;

  struct Context;  // what the system hands back to the callback; defined in the source

 private:
  IpInterfaceWatcher(void* handle, std::unique_ptr<Context> context);

  void* handle_;  // the notification handle
  std::unique_ptr<Context> context_;
};

// GetIfTable2: every hardware ethernet or wifi interface; empty on failure.
std::vector<AdapterState> read_network_adapters();

}  // namespace ambertide::platform
