// The messages of the observer's event channel. They are declared with the
// platform layer, which posts them; the observer uses them under its own names.
#pragma once

#include "platform/notification_event.h"

namespace ambertide::observe {

using platform::bthport_device_interface_class;
using platform::DeviceInterface;
using platform::DisplayChanged;
using platform::Guid;
using platform::monitor_device_interface_class;
using platform::NetworkAdapter;
using platform::Resumed;
using platform::Suspended;
using platform::Wake;
using platform::WatcherError;

using ObserverEvent = platform::NotificationEvent;

}  // namespace ambertide::observe
