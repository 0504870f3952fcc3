// The device tree and display configuration of a machine description, answering
// with the same raw buffers the Windows calls fill.
#include <utility>

#include "platform/machine_description.h"
#include "util/utf.h"

namespace ambertide::platform {
namespace {

// Unit counts of the fixed UTF-16 arrays filled for instance ids, monitor device paths and monitor
// friendly names.
constexpr std::size_t instance_id_units = 512;
constexpr std::size_t device_path_units = 128;
constexpr std::size_t friendly_name_units = 64;
// Error code that buffer_sizes and query report when the description cannot be loaded.
constexpr std::int32_t error_gen_failure = 31;
// Source mode index given to a path that has no source mode.
constexpr std::uint32_t invalid_mode_index = 0xFFFFFFFF;

// Writes each UTF-16 unit low byte first, then a two-byte NUL: "Hi" becomes 48 00 69 00 00 00.
void append_utf16_le(std::vector<std::uint8_t>& bytes, std::string_view text) {
  for (const char16_t unit : util::utf8_to_utf16(text)) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
}

// The reported size is always the full byte count of the data.
RawProperty whole_property(std::uint32_t type, std::vector<std::uint8_t> bytes) {
  const std::uint64_t size = bytes.size();
  return RawProperty{type, RawBuffer{std::move(bytes), size}};
}

// An absent text is an absent property, while an empty text still gives a two-byte NUL.
std::optional<RawProperty> string_property(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  append_utf16_le(bytes, *text);
  return whole_property(property_type_string, std::move(bytes));
}

// A fixed-size UTF-16 array as the system fills it: cut to leave room for the NUL.
std::u16string fixed_units(std::string_view text, std::size_t size) {
  std::u16string units = util::utf8_to_utf16(text);
  // Cuts a longer text to size-1 units and pads a shorter one with NULs, so the last unit is
  // always NUL: with size 64, a 70-unit name keeps 63 units and a 5-unit name gets 59 NULs.
  units.resize(size - 1, u'\0');
  units.resize(size, u'\0');
  return units;
}

class MachineDeviceSet final : public DeviceInfoSet {
 public:
  explicit MachineDeviceSet(std::vector<MachineNode> nodes) : nodes_(std::move(nodes)) {}

  // Members are indices into the node list, from 0 to its size minus one.
  bool has_member(std::uint32_t member) override { return member < nodes_.size(); }

  std::optional<std::u16string> instance_id(std::uint32_t member) override {
    if (!has_member(member)) return std::nullopt;
    std::u16string units = util::utf8_to_utf16(nodes_[member].instance_id);
    // An id of 512 or more units has no room for its NUL and reads as absent; a shorter one is
    // padded with NULs to exactly 512 units.
    if (units.size() >= instance_id_units) return std::nullopt;  // no room for its NUL
    units.resize(instance_id_units, u'\0');
    return units;
  }

  std::optional<RawProperty> property(std::uint32_t member, DeviceProperty key) override {
    if (!has_member(member)) return std::nullopt;
    const MachineNode& node = nodes_[member];
    switch (key) {
      case DeviceProperty::class_name:
        return string_property(node.class_name);
      case DeviceProperty::bus_reported_desc:
        return string_property(node.bus_reported_desc);
      case DeviceProperty::friendly_name:
        return string_property(node.friendly_name);
      case DeviceProperty::device_desc:
        return string_property(node.device_desc);
      case DeviceProperty::hardware_ids: {
        // An empty hardware-id list is an absent property rather than an empty list.
        if (node.hardware_ids.empty()) return std::nullopt;
        std::vector<std::uint8_t> bytes;
        for (const auto& id : node.hardware_ids) append_utf16_le(bytes, id);
        // The ids "A" and "B" give A NUL B NUL NUL in UTF-16, which is ten bytes.
        bytes.push_back(0);  // the list ends with an empty text
        bytes.push_back(0);
        return whole_property(property_type_string_list, std::move(bytes));
      }
      case DeviceProperty::problem_code: {
        const std::uint32_t code = node.problem_code;
        // Four bytes, least significant first: code 28 gives 1C 00 00 00.
        return whole_property(
            property_type_uint32,
            {static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code >> 8),
             static_cast<std::uint8_t>(code >> 16), static_cast<std::uint8_t>(code >> 24)});
      }
    }
    return std::nullopt;
  }

  std::optional<RawBuffer> registry_edid(std::uint32_t member) override {
    // An empty EDID block reads as absent, just like a missing one.
    if (!has_member(member) || !nodes_[member].edid || nodes_[member].edid->empty())
      return std::nullopt;
    const auto& edid = *nodes_[member].edid;
    // The buffer holds the block's bytes, with its full length as the size.
    return RawBuffer{edid, edid.size()};
  }

 private:
  std::vector<MachineNode> nodes_;
};

class MachineDeviceTree final : public DeviceTree {
 public:
  explicit MachineDeviceTree(MachineLoader load) : load_(std::move(load)) {}

  // As on Windows, the monitors are present nodes of every-class enumeration too.
  util::Result<std::unique_ptr<DeviceInfoSet>> open_present_nodes() override {
    // Each set is built from a fresh load, so every enumeration sees the description as it is now.
    auto machine = load_();
    if (!machine) return std::unexpected(std::move(machine.error()));
    std::vector<MachineNode> nodes = std::move(machine->nodes);
    // Monitors follow the other nodes, so here a monitor's member index is the node count plus its
    // index among the monitors.
    for (auto& monitor : machine->monitors) nodes.push_back(std::move(monitor));
    return std::make_unique<MachineDeviceSet>(std::move(nodes));
  }

  util::Result<std::unique_ptr<DeviceInfoSet>> open_present_monitors() override {
    auto machine = load_();
    if (!machine) return std::unexpected(std::move(machine.error()));
    // In this set, monitors are numbered from 0.
    return std::make_unique<MachineDeviceSet>(std::move(machine->monitors));
  }

 private:
  MachineLoader load_;
};

// Source modes where a path has one, and one target mode per path, as Windows lays them out.
RawDisplayConfig layout(const std::vector<MachineDisplayPath>& paths) {
  RawDisplayConfig config;
  for (std::uint32_t i = 0; i < paths.size(); ++i) {
    const auto& path = paths[i];
    RawDisplayPath raw;
    // Two paths, the first with a source mode, give the modes [source of path 0, target of path 0,
    // target of path 1]; path 0 gets source index 0 and path 1 the invalid index.
    raw.source_mode_index = invalid_mode_index;
    if (path.source_mode) {
      raw.source_mode_index = static_cast<std::uint32_t>(config.modes.size());
      const auto& mode = *path.source_mode;
      config.modes.push_back(RawDisplayMode{true, mode.width, mode.height, mode.x, mode.y});
    }
    // Every path adds one default target mode after its source mode, so the mode count is the path
    // count plus the number of paths that have a source mode.
    config.modes.push_back(RawDisplayMode{});
    raw.refresh_numerator = path.refresh_numerator;
    raw.refresh_denominator = path.refresh_denominator;
    // The target id is the path's index, which target_name uses to find the path again.
    raw.target_id = i;
    config.paths.push_back(raw);
  }
  return config;
}

// Reloads at every call, so a description edited between two calls looks like a
// configuration that changed while it was being read.
class MachineDisplayConfig final : public DisplayConfig {
 public:
  explicit MachineDisplayConfig(MachineLoader load) : load_(std::move(load)) {}

  DisplayConfigSizes buffer_sizes() override {
    const auto machine = load_();
    // A failed load reports the error code with zero counts.
    if (!machine) return DisplayConfigSizes{error_gen_failure, 0, 0};
    const auto config = layout(machine->display_paths);
    return DisplayConfigSizes{0, static_cast<std::uint32_t>(config.paths.size()),
                              static_cast<std::uint32_t>(config.modes.size())};
  }

  RawDisplayConfig query(std::uint32_t path_capacity, std::uint32_t mode_capacity) override {
    auto machine = load_();
    if (!machine) return RawDisplayConfig{error_gen_failure, {}, {}};
    auto config = layout(machine->display_paths);
    // Because the description is reloaded, a query can find more paths or modes than the sizes
    // reported just before; it then returns insufficient buffer and no data, and keeps the paths
    // of the last successful query.
    if (config.paths.size() > path_capacity || config.modes.size() > mode_capacity) {
      return RawDisplayConfig{display_config_insufficient_buffer, {}, {}};
    }
    // Only a successful query replaces the paths that target_name answers from.
    queried_ = std::move(machine->display_paths);
    return config;
  }

  // Answers from the paths of the last successful query.
  std::optional<RawTargetName> target_name(const RawDisplayPath& path) override {
    // A target id beyond the paths of the last successful query reads as absent, and so does every
    // id before any query has succeeded.
    if (path.target_id >= queried_.size()) return std::nullopt;
    const auto& target = queried_[path.target_id];
    // Both texts become fixed arrays of 128 and 64 units, cut and NUL-padded by fixed_units.
    return RawTargetName{target.output_technology,
                         fixed_units(target.monitor_device_path, device_path_units),
                         fixed_units(target.monitor_friendly_name, friendly_name_units)};
  }

 private:
  MachineLoader load_;
  std::vector<MachineDisplayPath> queried_;
};

}  // namespace

std::unique_ptr<DeviceTree> make_machine_device_tree(MachineLoader load) {
  return std::make_unique<MachineDeviceTree>(std::move(load));
}

std::unique_ptr<DisplayConfig> make_machine_display_config(MachineLoader load) {
  return std::make_unique<MachineDisplayConfig>(std::move(load));
}

}  // namespace ambertide::platform
