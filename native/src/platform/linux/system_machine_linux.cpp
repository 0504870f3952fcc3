// On Linux the Windows device layer is simulated by a machine description: the
// file AMBERTIDE_MACHINE names, else the built-in default computer.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

// Reads the description at every call, as the stand-ins require, but parses it
// only when its text changed since the last call: one scan asks for it several
// times, and parsing a large description dominates the scan.
class SystemMachineLoader {
 public:
  util::Result<MachineDescription> operator()() const {
    const char* path = std::getenv("AMBERTIDE_MACHINE");
    std::string text;
    if (path != nullptr && *path != '\0') {
      auto read = read_machine_description_text(path);
      if (!read) return std::unexpected(std::move(read.error()));
      text = std::move(*read);
    } else {
      text = default_machine_description();
    }
    std::lock_guard lock(last_->mutex);
    if (!last_->machine || last_->text != text) {
      auto parsed = parse_machine_description(text);
      if (!parsed) return parsed;
      last_->machine = std::move(*parsed);
      last_->text = std::move(text);
    }
    return *last_->machine;
  }

 private:
  struct Last {
    std::mutex mutex;
    std::string text;
    std::optional<MachineDescription> machine;
  };
  // Shared by the copies std::function makes of the loader.
  std::shared_ptr<Last> last_ = std::make_shared<Last>();
};

}  // namespace

std::unique_ptr<DeviceTree> make_system_device_tree() {
  return make_machine_device_tree(SystemMachineLoader());
}

std::unique_ptr<DisplayConfig> make_system_display_config() {
  return make_machine_display_config(SystemMachineLoader());
}

std::unique_ptr<EventLog> make_system_event_log() {
  return make_machine_event_log(SystemMachineLoader());
}

std::unique_ptr<NotificationSources> make_system_notification_sources() {
  return make_machine_notification_sources(SystemMachineLoader());
}

}  // namespace ambertide::platform
