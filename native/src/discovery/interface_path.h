// Device-interface paths as Windows reports arrivals and removals: the device
// instance id they belong to, its enumerator kind and its model identity.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ambertide::discovery {

enum class BusKind : std::uint8_t {
  usb,
  hid,
  display,
  bluetooth,
  storage,
  audio_endpoint,
  software,
  other,
};

std::string_view bus_kind_name(BusKind bus);

// The enumerator kind of an instance id, from its first backslash-separated segment.
BusKind bus_kind_of(std::string_view instance_id);

struct InterfaceDevice {
  std::string instance_id;         // upper-case, backslash-separated
  std::optional<std::string> vid;  // both present or both absent
  std::optional<std::string> pid;
  std::optional<std::string> display_maker;    // 3 letters; display bus only
  std::optional<std::string> display_product;  // 4 hex digits; display bus only
  BusKind bus = BusKind::other;

  bool operator==(const InterfaceDevice&) const = default;
};

// (identity kind, value), as the scan's model identities are written.
struct ModelIdentity {
  std::string kind;
  std::string value;

  bool operator==(const ModelIdentity&) const = default;
};

// \\?\USB#VID_046D&PID_C52B#5&2a3b&0&1#{guid} gives USB\VID_046D&PID_C52B\5&2A3B&0&1.
std::optional<InterfaceDevice> parse_interface_path(std::string_view path);

// usb_vid_pid "VID:PID" when the ids are present, else pnp_hardware_id
// "MONITOR\MAKERPROD" for a monitor, else none.
std::optional<ModelIdentity> model_identity(const InterfaceDevice& device);

}  // namespace ambertide::discovery
