// The scanned USB receiver the observer tests watch come and go.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "discovery/identity.h"
#include "discovery/local_device.h"

namespace ambertide::observe::testing {

// Instance id of the receiver on USB port `port`.
inline std::string receiver_instance(int port = 1) {
  return "USB\\VID_046D&PID_C52B\\5&2A3B&0&" + std::to_string(port);
}

// Its interface path as an arrival or removal reports it.
inline std::string receiver_link(int port = 1) {
  return "\\\\?\\USB#VID_046D&PID_C52B#5&2a3b&0&" + std::to_string(port) +
         "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
}

// The receiver as a scan hashed with `salt` lists it, seen on the given ports.
inline discovery::LocalDevice receiver(std::string_view salt = "user-1",
                                       const std::vector<int>& ports = {}) {
  discovery::LocalDevice d;
  d.key = "046D:C52B";
  d.hardware_key = "046D:C52B";
  d.identity_kind = "usb_vid_pid";
  d.product_name = "Unifying Receiver";
  d.category = "receiver";
  for (int port : ports)
    d.instance_hashes.push_back(discovery::hash_instance_id(receiver_instance(port), salt));
  return d;
}

}  // namespace ambertide::observe::testing
