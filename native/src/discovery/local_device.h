// One device group of a local scan: a USB vendor/product group or a monitor group.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ambertide::discovery {

struct LocalDevice {
  std::string key;            // names the device in signals, suggestions and the Devices view
  std::string hardware_key;   // model identity value, sent with identity_kind
  std::string identity_kind;  // usb_vid_pid or pnp_hardware_id
  std::string vid;            // USB vendor id, or the monitor's 3-letter maker code
  std::string pid;            // USB product id, or the monitor's 4-digit product code
  std::optional<std::string> vendor_name;
  std::optional<std::string> product_name;
  std::string category;
  std::string connection;             // usb, bluetooth, internal or display_cable
  std::optional<std::string> detail;  // a monitor's connector name
  std::uint64_t node_count = 0;
  bool stable_identity = false;
  std::vector<std::string> instance_hashes;
  std::vector<std::string> serial_hashes;

  bool operator==(const LocalDevice&) const = default;
};

}  // namespace ambertide::discovery
