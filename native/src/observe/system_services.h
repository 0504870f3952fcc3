// The observer's services on this computer: the system clock, the device scan
// over the system device tree and display configuration, the watchers, the
// System event log, and display and device-status observation.
#pragma once

#include "observe/observer_services.h"

namespace ambertide::observe {

ObserverServices make_system_observer_services();

}  // namespace ambertide::observe
