// Watchers on Linux: none of the Windows notification sources exist, so none
// runs (the observer logs each as "not running"); events come from tests or
// from the machine description instead.
#pragma once

#include <vector>

#include "platform/machine_description.h"
#include "platform/watchers.h"

namespace ambertide::platform {

class StandInNotificationSources final : public NotificationSources {
 public:
  explicit StandInNotificationSources(std::vector<AdapterState> adapters = {});

  std::unique_ptr<RunningWatchers> start_watchers(std::shared_ptr<NotificationSink> sink) override;
  std::vector<AdapterState> snapshot_network_adapters() override;

 private:
  std::vector<AdapterState> adapters_;
};

// The network adapters of the description as loaded now (none when it cannot be loaded).
std::unique_ptr<NotificationSources> make_machine_notification_sources(const MachineLoader& load);

}  // namespace ambertide::platform
