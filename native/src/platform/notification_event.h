// The events that watchers post to the observer: what they saw, and the
// wake-ups that follow every control message. Declared here because the
// platform code builds them and the core reads them. Every `at` is the
// sender's `now_ms` when it posted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

namespace ambertide::platform {

// A GUID as Windows lays it out, kept as plain fields so the core can compare
// interface classes without OS headers.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  bool operator==(const Guid&) const = default;
};

// GUID_BTHPORT_DEVICE_INTERFACE {0850302A-B344-4FDA-9BE9-90576B8D46F0}: a Bluetooth radio.
inline constexpr Guid bthport_device_interface_class{
    0x0850302A, 0xB344, 0x4FDA, {0x9B, 0xE9, 0x90, 0x57, 0x6B, 0x8D, 0x46, 0xF0}};
// GUID_DEVINTERFACE_MONITOR {E6F07B5F-EE97-4A90-B076-33F57BF4EAA7}.
inline constexpr Guid monitor_device_interface_class{
    0xE6F07B5F, 0xEE97, 0x4A90, {0xB0, 0x76, 0x33, 0xF5, 0x7B, 0xF4, 0xEA, 0xA7}};

// A device interface arrived (arrived = true) or was removed.
struct DeviceInterface {
  bool arrived = false;
  std::int64_t at = 0;
  std::string symbolic_link;  // UTF-8; may be empty
  Guid interface_class;

  bool operator==(const DeviceInterface&) const = default;
};

struct DisplayChanged {
  std::int64_t at = 0;
  bool operator==(const DisplayChanged&) const = default;
};

struct Suspended {
  std::int64_t at = 0;
  bool operator==(const Suspended&) const = default;
};

struct Resumed {
  std::int64_t at = 0;
  bool operator==(const Resumed&) const = default;
};

// A hardware ethernet or wifi interface was read back after an IP change.
struct NetworkAdapter {
  bool up = false;
  std::uint64_t luid = 0;
  std::int64_t at = 0;
  std::string adapter_type;  // "ethernet" or "wifi"
  std::string adapter_name;

  bool operator==(const NetworkAdapter&) const = default;
};

// A watcher ("devices", "display" or "network") failed to start.
struct WatcherError {
  std::int64_t at = 0;
  std::string watcher;
  std::string message;

  bool operator==(const WatcherError&) const = default;
};

// Ends a wait of the observer so that it drains its control channel.
struct Wake {
  bool operator==(const Wake&) const = default;
};

using NotificationEvent = std::variant<DeviceInterface, DisplayChanged, Suspended, Resumed,
                                       NetworkAdapter, WatcherError, Wake>;

}  // namespace ambertide::platform
