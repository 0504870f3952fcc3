/*
 * Linux notification sources that watch nothing: started watchers report none running and stop
 * nothing, and each adapter snapshot returns the same list fixed at construction.
 */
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

std::unique_ptr<NotificationSources> make_machine_notification_sources(const MachineLoader& load) {
  std::vector<AdapterState> adapters;
  // Loaded once, here: later snapshots never see changes to the description, and a failed load
  // leaves the list empty.
  if (auto machine = load()) {
    for (const auto& adapter : machine->network_adapters)
      adapters.push_back({adapter.luid, adapter.up});
  }
  return std::make_unique<StandInNotificationSources>(std::move(adapters));
}

}  // namespace ambertide::platform
