// On Linux the Windows device layer is simulated by a machine description: the
// file AMBERTIDE_MACHINE names, else the built-in default computer.
#include <cstdlib>

#include "platform/device_tree.h"
#include "platform/display_config.h"
#include "platform/event_log.h"
#include "platform/default_machine.h"
#include "platform/linux/listed_event_log.h"
#include "platform/linux/standin_watchers.h"
#include "platform/machine_description.h"
#include "platform/watchers.h"

namespace ambertide::platform {
namespace {

util::Result<MachineDescription> load_system_machine() {
  const char* path = std::getenv("AMBERTIDE_MACHINE");
  if (path != nullptr && *path != '\0') return load_machine_description_file(path);
  return parse_machine_description(default_machine_description());
}

}  // namespace

std::unique_ptr<DeviceTree> make_system_device_tree() {
  return make_machine_device_tree(load_system_machine);
}

std::unique_ptr<DisplayConfig> make_system_display_config() {
  return make_machine_display_config(load_system_machine);
}

std::unique_ptr<EventLog> make_system_event_log() {
  return make_machine_event_log(load_system_machine);
}

std::unique_ptr<NotificationSources> make_system_notification_sources() {
  return make_machine_notification_sources(load_system_machine);
}

}  // namespace ambertide::platform
