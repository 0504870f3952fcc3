/*
 * Lists the present monitors from the device tree, reading for each its instance id, its first
 * hardware id, a display name and any EDID bytes from the registry. Members whose instance id
 * cannot be read are skipped, and failing to open the set fails the whole call.
 */
#include "discovery/monitors.h"

#include "discovery/present_devices.h"
#include "discovery/raw_buffers.h"

namespace ambertide::discovery {

util::Result<std::vector<MonitorDevice>> enumerate_monitors(platform::DeviceTree& tree) {
  auto set = tree.open_present_monitors();
  if (!set) return util::fail_with("SetupDiGetClassDevs(MONITOR) failed: ", set.error());
  std::vector<MonitorDevice> monitors;
  // Members are indexed from 0 until has_member reports none.
  for (std::uint32_t member = 0; (*set)->has_member(member); ++member) {
    auto instance_id = read_instance_id(**set, member);
    if (!instance_id) continue;
    MonitorDevice monitor{std::move(*instance_id), std::nullopt, std::nullopt, std::nullopt};
    // The list's entries are NUL-separated: reading up to the first NUL gives the first.
    monitor.hardware_id =
        read_string_property(**set, member, platform::DeviceProperty::hardware_ids);
    monitor.name = read_string_property(**set, member, platform::DeviceProperty::friendly_name);
    // The device description stands in when no friendly name is readable.
    if (!monitor.name)
      monitor.name = read_string_property(**set, member, platform::DeviceProperty::device_desc);
    if (const auto edid = (*set)->registry_edid(member)) {
      const auto bytes = filled_bytes(*edid);
      monitor.edid = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    }
    monitors.push_back(std::move(monitor));
  }
  return monitors;
}

}  // namespace ambertide::discovery
