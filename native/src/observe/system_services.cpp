/*
 * Builds the observer's services for this computer from the system clock, device tree, display
 * configuration, notification sources and event log.
 */
#include "observe/system_services.h"

#include <memory>

#include "discovery/device_scan.h"
#include "observe/device_status.h"
#include "observe/display_observation.h"
#include "platform/device_tree.h"
#include "platform/display_config.h"

namespace ambertide::observe {

ObserverServices make_system_observer_services() {
  ObserverServices services;
  services.clock = platform::make_system_clock();
  // Only the observer thread scans and re-reads, so the two handles are never
  // used from two threads.
  std::shared_ptr<platform::DeviceTree> tree = platform::make_system_device_tree();
  std::shared_ptr<platform::DisplayConfig> displays = platform::make_system_display_config();
  services.scan_devices = [tree, displays](std::string_view user_key) {
    return discovery::scan_local_devices(*tree, *displays, user_key);
  };
  services.device_status = std::make_unique<ProblemStatusObservation>(tree);
  services.displays = std::make_unique<ActiveDisplayObservation>(displays);
  services.notifications = platform::make_system_notification_sources();
  services.event_log = platform::make_system_event_log();
  // complete_services runs last, after every service is set here.
  complete_services(services);
  return services;
}

}  // namespace ambertide::observe
