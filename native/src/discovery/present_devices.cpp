/*
 * Reads the present device nodes from the device tree and keeps the ones whose instance id yields
 * a vendor and product id. Each node is a numbered member of the opened set, and members are
 * visited from zero until has_member fails. The property readers decode raw buffers through the
 * raw-buffer helpers, bounded by the size the system reported.
 */
#include "discovery/present_devices.h"

#include "discovery/identity.h"
#include "discovery/raw_buffers.h"
#include "util/utf.h"

namespace ambertide::discovery {

std::optional<std::string> read_instance_id(platform::DeviceInfoSet& set, std::uint32_t member) {
  const auto units = set.instance_id(member);
  if (!units) return std::nullopt;
  return text_until_nul(*units, instance_id_units);
}

std::optional<std::string> read_string_property(platform::DeviceInfoSet& set, std::uint32_t member,
                                                platform::DeviceProperty key) {
  const auto property = set.property(member, key);
  if (!property) return std::nullopt;
  const std::u16string units = utf16_from_byte_pairs(filled_bytes(property->value));
  std::string text = util::utf16_to_utf8(utf16_until_nul(units));
  // Blankness is tested on a trimmed copy, so the returned text keeps any surrounding whitespace.
  if (util::trim_unicode(text).empty()) return std::nullopt;
  return text;
}

std::optional<std::uint32_t> read_problem_code(platform::DeviceInfoSet& set, std::uint32_t member) {
  const auto property = set.property(member, platform::DeviceProperty::problem_code);
  if (!property || property->type != platform::property_type_uint32) return std::nullopt;
  const auto bytes = filled_bytes(property->value);
  if (bytes.size() != 4) return std::nullopt;
  // Little-endian assembly: bytes 01 02 00 00 give 0x0201, which is 513.
  return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
         (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

util::Result<std::vector<PresentDevice>> enumerate_present_devices(platform::DeviceTree& tree) {
  auto set = tree.open_present_nodes();
  if (!set) return util::fail_with("SetupDiGetClassDevs failed: ", set.error());
  std::vector<PresentDevice> devices;
  // A member whose instance id cannot be read or lacks either id is skipped; it does not end the
  // loop.
  for (std::uint32_t member = 0; (*set)->has_member(member); ++member) {
    auto instance_id = read_instance_id(**set, member);
    if (!instance_id) continue;
    auto ids = parse_vid_pid(*instance_id);
    if (!ids) continue;  // also every Bluetooth enumerator id that spells its vendor VID&
    PresentDevice device{std::move(*instance_id),
                         std::move(ids->first),
                         std::move(ids->second),
                         std::nullopt,
                         std::nullopt,
                         std::nullopt};
    // Each optional property is read on its own, and an absent one stays none without dropping the
    // node.
    device.class_name = read_string_property(**set, member, platform::DeviceProperty::class_name);
    device.bus_reported_desc =
        read_string_property(**set, member, platform::DeviceProperty::bus_reported_desc);
    device.friendly_name =
        read_string_property(**set, member, platform::DeviceProperty::friendly_name);
    devices.push_back(std::move(device));
  }
  return devices;
}

}  // namespace ambertide::discovery
