// The observer's services on this computer: the system clock, the device scan
// over the system device tree and display configuration, the watchers and the
// System event log. Display and device-status observation observe nothing yet.
#pragma once

#include "observe/observer_services.h"

namespace ambertide::observe {

ObserverServices make_system_observer_services();

}  // namespace ambertide::observe
