#include "observe/observer_services.h"

namespace ambertide::observe {

namespace {

class NoWatchers final : public platform::RunningWatchers {
 public:
  std::vector<std::string> running() const override { return {}; }
  void stop() noexcept override {}
};

class NoNotifications final : public platform::NotificationSources {
 public:
  std::unique_ptr<platform::RunningWatchers> start_watchers(
      std::shared_ptr<platform::NotificationSink>) override {
    return std::make_unique<NoWatchers>();
  }
  std::vector<platform::AdapterState> snapshot_network_adapters() override { return {}; }
};

class NoEventLog final : public platform::EventLog {
 public:
  util::Result<std::unique_ptr<platform::EventLogCursor>> query_system(
      const platform::SystemLogQuery&) override {
    return util::fail("no event log");
  }
};

class NothingObserved final : public BaselineObservation {
 public:
  void take_baseline(std::string_view) override {}
  // Returns an empty change list rather than an error, so the caller sees success with nothing
  // changed.
  util::Result<std::vector<store::Signal>> reread(std::string_view,
                                                  const discovery::AssociationIndex&,
                                                  std::int64_t) override {
    return std::vector<store::Signal>{};
  }
};

}  // namespace

// Only empty members are filled and services handed in are kept, so the second call, from
// start_observer after spawn_observer, changes nothing.
void complete_services(ObserverServices& services) {
  if (!services.clock) services.clock = platform::make_system_clock();
  if (!services.scan_devices) {
    services.scan_devices = [](std::string_view) {
      return util::Result<std::vector<discovery::LocalDevice>>(
          std::vector<discovery::LocalDevice>{});
    };
  }
  if (!services.notifications) services.notifications = std::make_shared<NoNotifications>();
  if (!services.event_log) services.event_log = std::make_shared<NoEventLog>();
  if (!services.displays) services.displays = std::make_unique<NothingObserved>();
  if (!services.device_status) services.device_status = std::make_unique<NothingObserved>();
}

}  // namespace ambertide::observe
