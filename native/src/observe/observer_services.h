// What the observer reaches outside itself: the clock, the device scan, the
// notification sources, the event log, and the display and device-status
// observations, each of which keeps its own baseline. Tests hand in fakes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "discovery/association.h"
#include "discovery/local_device.h"
#include "platform/clock.h"
#include "platform/event_log.h"
#include "platform/watchers.h"
#include "store/signal.h"
#include "util/result.h"

namespace ambertide::observe {

// The computer's device groups, hashed with the user key.
using DeviceScanner =
    std::function<util::Result<std::vector<discovery::LocalDevice>>(std::string_view user_key)>;

// What is present now compared with a baseline taken before: the active
// displays, or the device nodes that report a problem code.
class BaselineObservation {
 public:
  virtual ~BaselineObservation() = default;
  // A failed snapshot leaves an empty baseline.
  virtual void take_baseline(std::string_view user_key) = 0;
  // The signals of what changed since the baseline, which the new snapshot
  // replaces; on an error the baseline stays.
  virtual util::Result<std::vector<store::Signal>> reread(std::string_view user_key,
                                                          const discovery::AssociationIndex& index,
                                                          std::int64_t now) = 0;
};

struct ObserverServices {
  std::shared_ptr<const platform::Clock> clock;
  DeviceScanner scan_devices;
  std::shared_ptr<platform::NotificationSources> notifications;
  std::shared_ptr<platform::EventLog> event_log;
  std::unique_ptr<BaselineObservation> displays;
  std::unique_ptr<BaselineObservation> device_status;
};

// Fills every missing service with one that observes nothing (and the system clock).
void complete_services(ObserverServices& services);

}  // namespace ambertide::observe
