// Which of the account's devices a suggestion's device key stands for, looked
// up in the latest scan against the account and, on a miss, in a fresh one.
#pragma once

#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/inventory_load.h"

namespace ambertide::app {

struct DeviceResolution {
  enum class Kind {
    linked,        // the account's device id is known
    not_linked,    // the latest scan has no added device for the key
    no_scan_list,  // even after a fresh load the scan list is empty (or poisoned)
  };
  Kind kind = Kind::no_scan_list;
  std::string device_id;         // only when linked
  bool session_expired = false;  // the fresh load was answered "SESSION_EXPIRED"

  bool operator==(const DeviceResolution&) const = default;
};

// Runs the load and, when it succeeds, makes its list the scan list of the
// state (a poisoned slot stays as it is). The load's error is returned.
util::Status reload_inventory(AppState& state, const InventoryLoad& load);

// Never fails: a failed load is judged by the scan list it left behind. A load
// answered "SESSION_EXPIRED" gives no_scan_list, since the account could not
// be asked whether the device is on it.
DeviceResolution resolve_backend_device(AppState& state, std::string_view device_key,
                                        const InventoryLoad& load);

}  // namespace ambertide::app
