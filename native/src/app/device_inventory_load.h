// The computer's devices as the Devices view shows them: a fresh local scan,
// merged with the account's devices and identities while signed in. Every
// signed-in load replaces the scan list kept in AppState (without product
// suggestions); a signed-out load leaves it as it was.
#pragma once

#include <optional>
#include <vector>

#include "account/service_config.h"
#include "app/app_state.h"
#include "app/device_sources.h"
#include "discovery/local_device.h"
#include "discovery/scanned_device.h"
#include "util/result.h"

namespace ambertide::app {

struct DeviceInventory {
  std::vector<discovery::LocalDevice> local_devices;  // in scan order
  std::vector<discovery::ScannedDevice> entries;      // one per local device, no suggestions
  std::optional<LiveSession> session;                 // the session the load used; none signed out
};

// The scan's error, or the account rows' texts ("SESSION_EXPIRED" has already
// signed out the session that used the refused token).
util::Result<DeviceInventory> load_device_inventory(AppState& state,
                                                    const account::ServiceConfig& config,
                                                    const DeviceSources& sources);

}  // namespace ambertide::app
