/*
 * Wires the Windows watchers into the platform interfaces. start_watchers starts devices, display
 * and network in that order, all with the same sink, and keeps whichever ones started.
 * SystemWatchers names the watchers it holds and stops them. stop may run twice, once explicitly
 * and again from the destructor. The adapter snapshot is read straight from the IP Helper table.
 */
#include "platform/clock.h"
#include "platform/watchers.h"
#include "platform/win32/device_interface_watcher.h"
#include "platform/win32/ip_interface_watcher.h"
#include "platform/win32/observation_window.h"

namespace ambertide::platform {

namespace {

class SystemWatchers final : public RunningWatchers {
 public:
  std::unique_ptr<NotificationRegistration> devices;
  std::unique_ptr<ObservationWindow> display;
  std::unique_ptr<NotificationRegistration> network;

  ~SystemWatchers() override { stop(); }

  std::vector<std::string> running() const override {
    std::vector<std::string> names;
    if (devices) names.emplace_back(devices_watcher);
    if (display) names.emplace_back(display_watcher);
    if (network) names.emplace_back(network_watcher);
    return names;
  }

  void stop() noexcept override {
    // Each registration's stop and the window's close do nothing after their first call, so the
    // destructor may call this again.
    if (devices) devices->stop();
    if (network) network->stop();
    if (display) display->close();
  }
};

// A watcher that failed is reported on the sink and left out.
template <typename Watcher>
std::unique_ptr<Watcher> started_or_reported(util::Result<std::unique_ptr<Watcher>> started,
                                             NotificationSink& sink, const char* name) {
  // A failed watcher yields nullptr, so running() omits it and stop() skips it.
  if (started) return std::move(*started);
  sink.post(WatcherError{system_now_ms(), name, started.error()});
  return nullptr;
}

class SystemNotificationSources final : public NotificationSources {
 public:
  std::unique_ptr<RunningWatchers> start_watchers(std::shared_ptr<NotificationSink> sink) override {
    auto watchers = std::make_unique<SystemWatchers>();
    watchers->devices =
        started_or_reported(start_device_interface_watcher(sink), *sink, devices_watcher);
    // This call can wait up to ObservationWindow::start_timeout before returning.
    watchers->display = started_or_reported(ObservationWindow::start(sink), *sink, display_watcher);
    watchers->network =
        started_or_reported(start_ip_interface_watcher(sink), *sink, network_watcher);
    return watchers;
  }

  std::vector<AdapterState> snapshot_network_adapters() override { return read_network_adapters(); }
};

}  // namespace

std::unique_ptr<NotificationSources> make_system_notification_sources() {
  return std::make_unique<SystemNotificationSources>();
}

}  // namespace ambertide::platform
