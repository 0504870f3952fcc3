// Entry point. Until the window and tray are in place, the program lists the
// devices it discovers on this computer.
#include <cstdio>
#include <iostream>

#include "discovery/device_scan.h"
#include "discovery/identity.h"
#include "platform/device_tree.h"
#include "platform/display_config.h"

namespace {

std::string or_dash(const std::optional<std::string>& text) { return text ? *text : "-"; }

}  // namespace

int main() {
  using namespace ambertide;
  auto tree = platform::make_system_device_tree();
  auto config = platform::make_system_display_config();
  auto devices = discovery::scan_local_devices(*tree, *config, discovery::signed_out_user_key());
  if (!devices) {
    std::cerr << "could not scan the devices: " << devices.error() << "\n";
    return 1;
  }
  std::printf("%-34s %-16s %-14s %-22s %s\n", "DEVICE", "CATEGORY", "CONNECTION", "VENDOR",
              "PRODUCT");
  for (const auto& device : *devices) {
    std::printf("%-34s %-16s %-14s %-22s %s\n", device.key.c_str(), device.category.c_str(),
                device.connection.c_str(), or_dash(device.vendor_name).c_str(),
                or_dash(device.product_name).c_str());
  }
  return 0;
}
