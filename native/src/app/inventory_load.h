// The device inventory load against the account (a local scan merged with the
// account's devices and identities), as the suggestion commands and the upload
// run call it on a lookup miss. The caller supplies it so these commands need
// not know how a scan is run; its list replaces the scan list of AppState.
#pragma once

#include <functional>
#include <vector>

#include "discovery/scanned_device.h"
#include "util/result.h"

namespace ambertide::app {

// The merged device rows, or the load's error text. A load that met a 401 has
// already forgotten the session itself and answers "SESSION_EXPIRED".
using InventoryLoad = std::function<util::Result<std::vector<discovery::ScannedDevice>>()>;

}  // namespace ambertide::app
