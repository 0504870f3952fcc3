// The "scan_devices" command: the device inventory, and while signed in one
// catalog lookup for every device not yet on the account, whose answer gives
// each device at most one product suggestion. The lookup only advises: its
// failures, a refused token included, leave the rows without suggestions and
// the session signed in.
#pragma once

#include "account/service_config.h"
#include "app/app_state.h"
#include "app/device_sources.h"
#include "app/records.h"
#include "util/result.h"

namespace ambertide::app {

util::Result<ScanResult> scan_devices(AppState& state, const account::ServiceConfig& config,
                                      const DeviceSources& sources);

}  // namespace ambertide::app
