// The present monitor nodes with their hardware id, name and EDID block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_tree.h"
#include "util/result.h"

namespace ambertide::discovery {

struct MonitorDevice {
  std::string instance_id;
  std::optional<std::string> hardware_id;  // the first entry of the hardware-id list
  std::optional<std::string> name;         // friendly name, else device description
  std::optional<std::vector<std::uint8_t>> edid;

  bool operator==(const MonitorDevice&) const = default;
};

util::Result<std::vector<MonitorDevice>> enumerate_monitors(platform::DeviceTree& tree);

}  // namespace ambertide::discovery
