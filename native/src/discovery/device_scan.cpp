/*
 * Builds the local device list. Present nodes are enumerated, grouped by vendor and product id,
 * and classified into USB devices; the display groups are appended after them. Only a node
 * enumeration failure fails the scan. A display failure is logged, and the USB groups are still
 * returned.
 */
#include "discovery/device_scan.h"

#include <algorithm>
#include <iostream>
#include <map>

#include "discovery/display_inventory.h"
#include "discovery/usb_classify.h"

namespace ambertide::discovery {

std::vector<LocalDevice> usb_device_groups(std::span<const PresentDevice> nodes,
                                           std::string_view salt) {
  std::map<std::string, std::vector<PresentDevice>> groups;
  // The std::map iterates groups in "vid:pid" key order whatever order the nodes came in.
  for (const auto& node : nodes) groups[node.vid + ":" + node.pid].push_back(node);

  std::vector<LocalDevice> devices;
  for (const auto& [key, members] : groups) {
    // classify_device can reject a group; a rejected group is dropped.
    if (auto device = classify_device(key, members, salt)) devices.push_back(std::move(*device));
  }
  // Stable sort puts more nodes first, so a 3-node device precedes a 1-node one; equal counts go
  // by hardware key.
  std::stable_sort(devices.begin(), devices.end(), [](const LocalDevice& a, const LocalDevice& b) {
    if (a.node_count != b.node_count) return a.node_count > b.node_count;
    return a.hardware_key < b.hardware_key;
  });
  return devices;
}

void append_display_groups(std::vector<LocalDevice>& devices,
                           util::Result<std::vector<LocalDevice>> displays, std::ostream& log) {
  if (!displays) {
    log << "display discovery skipped: " << displays.error() << '\n';
    return;
  }
  // Moved to the end, so USB groups stay first and the displays keep their own order.
  devices.insert(devices.end(), std::make_move_iterator(displays->begin()),
                 std::make_move_iterator(displays->end()));
}

util::Result<std::vector<LocalDevice>> scan_local_devices(platform::DeviceTree& tree,
                                                          platform::DisplayConfig& config,
                                                          std::string_view salt) {
  // This overload logs to standard error.
  return scan_local_devices(tree, config, salt, std::cerr);
}

util::Result<std::vector<LocalDevice>> scan_local_devices(platform::DeviceTree& tree,
                                                          platform::DisplayConfig& config,
                                                          std::string_view salt,
                                                          std::ostream& log) {
  auto nodes = enumerate_present_devices(tree);
  if (!nodes) return std::unexpected(std::move(nodes.error()));
  auto devices = usb_device_groups(*nodes, salt);
  append_display_groups(devices, scan_displays(tree, config, salt), log);
  return devices;
}

}  // namespace ambertide::discovery
