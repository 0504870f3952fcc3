// A local device that several tests send to the backend.
#pragma once

#include "discovery/local_device.h"

namespace ambertide::test {

inline discovery::LocalDevice mouse() {
  discovery::LocalDevice device;
  device.key = "046D:C52B";
  device.hardware_key = "046D:C52B";
  device.identity_kind = "usb_vid_pid";
  device.product_name = "MX Master";
  device.category = "mouse";
  device.connection = "usb";
  return device;
}

}  // namespace ambertide::test
