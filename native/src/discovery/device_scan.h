// The local device scan: USB groups first, then the display groups.
#pragma once

#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "discovery/local_device.h"
#include "discovery/present_devices.h"
#include "platform/device_tree.h"
#include "platform/display_config.h"
#include "util/result.h"

namespace ambertide::discovery {

// One group per vendor and product id, classified, most nodes first, then by hardware key.
std::vector<LocalDevice> usb_device_groups(std::span<const PresentDevice> nodes,
                                           std::string_view salt);

// Appends the display groups; when they failed, writes one line to `log` instead.
void append_display_groups(std::vector<LocalDevice>& devices,
                           util::Result<std::vector<LocalDevice>> displays, std::ostream& log);

// Enumerates afresh; a display failure is written to standard error and leaves the USB groups.
util::Result<std::vector<LocalDevice>> scan_local_devices(platform::DeviceTree& tree,
                                                          platform::DisplayConfig& config,
                                                          std::string_view salt);
util::Result<std::vector<LocalDevice>> scan_local_devices(platform::DeviceTree& tree,
                                                          platform::DisplayConfig& config,
                                                          std::string_view salt, std::ostream& log);

}  // namespace ambertide::discovery
