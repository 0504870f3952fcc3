// The operating system's notification sources: device interfaces, display and
// power broadcasts, and network adapters. The watchers only post events; all
// interpretation happens on the observer thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/notification_sink.h"

namespace ambertide::platform {

// Watcher names, as the watcher log shows them.
inline constexpr char devices_watcher[] = "devices";
inline constexpr char display_watcher[] = "display";
inline constexpr char network_watcher[] = "network";

// A hardware ethernet or wifi interface and whether it is operational.
struct AdapterState {
  std::uint64_t luid = 0;
  bool up = false;

  bool operator==(const AdapterState&) const = default;
};

// The watchers that started; dropping it stops them.
class RunningWatchers {
 public:
  virtual ~RunningWatchers() = default;
  // The names of the running watchers, in the order devices, display, network.
  virtual std::vector<std::string> running() const = 0;
  // Unregisters and closes everything; never hangs; later calls do nothing.
  virtual void stop() noexcept = 0;
};

class NotificationSources {
 public:
  virtual ~NotificationSources() = default;
  // Starts devices, display and network in that order, each on its own; a
  // watcher that fails posts a WatcherError on the sink and is left out.
  virtual std::unique_ptr<RunningWatchers> start_watchers(
      std::shared_ptr<NotificationSink> sink) = 0;
  // The adapters present now; empty when they cannot be read.
  virtual std::vector<AdapterState> snapshot_network_adapters() = 0;
};

// The real watchers on Windows; on Linux a stand-in where none runs, with the
// network adapters of the machine description.
std::unique_ptr<NotificationSources> make_system_notification_sources();

}  // namespace ambertide::platform
