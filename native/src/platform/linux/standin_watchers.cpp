#include "platform/linux/standin_watchers.h"

namespace ambertide::platform {

namespace {

class NoWatchers final : public RunningWatchers {
 public:
  std::vector<std::string> running() const override { return {}; }
  void stop() noexcept override {}
};

}  // namespace

StandInNotificationSources::StandInNotificationSources(std::vector<AdapterState> adapters)
    : adapters_(std::move(adapters)) {}

std::unique_ptr<RunningWatchers> StandInNotificationSources::start_watchers(
    std::shared_ptr<NotificationSink> /*sink*/) {
  return std::make_unique<NoWatchers>();
}

std::vector<AdapterState> StandInNotificationSources::snapshot_network_adapters() {
  return adapters_;
}

std::unique_ptr<NotificationSources> make_system_notification_sources() {
  return std::make_unique<StandInNotificationSources>();
}

}  // namespace ambertide::platform
