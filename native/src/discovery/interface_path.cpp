/*
 * Turns Windows device-interface paths into upper-cased instance ids. parse_interface_path strips
 * the prefix and the trailing interface-class GUID and turns '#' into '\'. It then fills the bus
 * kind, the vendor and product ids and, for display devices, the maker code and product from the
 * second segment. model_identity picks which of those ids names the model.
 */
#include "discovery/interface_path.h"

#include <algorithm>
#include <array>

#include "discovery/identity.h"
#include "util/utf.h"

namespace ambertide::discovery {

namespace {

struct BusPrefix {
  std::string_view segment;
  BusKind bus;
};

// Matched by equality against the whole first segment, so "BTHLE" needs its own entry instead of
// matching "BTH" as a prefix.
constexpr std::array<BusPrefix, 12> bus_segments = {{
    {"USB", BusKind::usb},
    {"HID", BusKind::hid},
    {"DISPLAY", BusKind::display},
    {"BTH", BusKind::bluetooth},
    {"BTHLE", BusKind::bluetooth},
    {"BTHENUM", BusKind::bluetooth},
    {"BTHLEDEVICE", BusKind::bluetooth},
    {"SCSI", BusKind::storage},
    {"USBSTOR", BusKind::storage},
    {"STORAGE", BusKind::storage},
    {"SWD", BusKind::software},
    {"ROOT", BusKind::software},
}};

bool is_upper_letter(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Returns an empty view when the id has too few segments; segment 1 of "DISPLAY\DEL40F6\X" is
// "DEL40F6".
std::string_view segment_at(std::string_view id, std::size_t index) {
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t slash = id.find('\\');
    if (slash == std::string_view::npos) return {};
    id.remove_prefix(slash + 1);
  }
  return id.substr(0, id.find('\\'));
}

}  // namespace

std::string_view bus_kind_name(BusKind bus) {
  switch (bus) {
    case BusKind::usb:
      return "usb";
    case BusKind::hid:
      return "hid";
    case BusKind::display:
      return "display";
    case BusKind::bluetooth:
      return "bluetooth";
    case BusKind::storage:
      return "storage";
    case BusKind::audio_endpoint:
      return "audio_endpoint";
    case BusKind::software:
      return "software";
    case BusKind::other:
      return "other";
  }
  return "other";
}

BusKind bus_kind_of(std::string_view instance_id) {
  const std::string upper = util::ascii_upper(instance_id);
  // Checked before the table because its first segment, SWD, would otherwise map to software.
  if (upper.starts_with("SWD\\MMDEVAPI")) return BusKind::audio_endpoint;
  const std::string_view first = segment_at(upper, 0);
  for (const auto& entry : bus_segments) {
    if (entry.segment == first) return entry.bus;
  }
  return BusKind::other;
}

std::optional<InterfaceDevice> parse_interface_path(std::string_view path) {
  if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\")) {
    path.remove_prefix(4);
  } else {
    return std::nullopt;
  }
  // The interface class GUID follows the last "#{"; a GUID inside the id stays.
  const std::size_t guid = path.rfind("#{");
  // A GUID at position 0 leaves no instance id; a path with no "#{" keeps everything after the
  // prefix.
  if (guid == 0) return std::nullopt;
  if (guid != std::string_view::npos) path = path.substr(0, guid);
  // At least two segments are required, so a bare enumerator name is rejected.
  if (path.empty() || path.find('#') == std::string_view::npos) return std::nullopt;

  std::string id(path);
  std::replace(id.begin(), id.end(), '#', '\\');
  InterfaceDevice device;
  device.instance_id = util::ascii_upper(id);
  device.bus = bus_kind_of(device.instance_id);
  if (auto ids = parse_vid_pid(device.instance_id)) {
    device.vid = std::move(ids->first);
    device.pid = std::move(ids->second);
  }
  if (device.bus == BusKind::display) {
    const std::string_view second = segment_at(device.instance_id, 1);
    // Three capital letters then four hex digits: "DEL40F6" gives maker DEL and product 40F6. Any
    // other shape leaves both unset.
    if (second.size() == 7 && std::all_of(second.begin(), second.begin() + 3, is_upper_letter) &&
        std::all_of(second.begin() + 3, second.end(), is_hex_digit)) {
      device.display_maker = std::string(second.substr(0, 3));
      device.display_product = std::string(second.substr(3));
    }
  }
  return device;
}

std::optional<ModelIdentity> model_identity(const InterfaceDevice& device) {
  // Vendor and product ids win over display codes when both are present.
  if (device.vid && device.pid) {
    return ModelIdentity{std::string(id_kind::usb_vid_pid), *device.vid + ":" + *device.pid};
  }
  if (device.display_maker && device.display_product) {
    return ModelIdentity{std::string(id_kind::pnp_hardware_id),
                         "MONITOR\\" + *device.display_maker + *device.display_product};
  }
  return std::nullopt;
}

}  // namespace ambertide::discovery
