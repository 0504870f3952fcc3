/*
 * Turns enumerated monitors into display groups for the device scan. monitor_record gives each
 * monitor a model, a maker code plus four hex digits, taken from its EDID or else its hardware id.
 * It also attaches the matching active path and drops virtual monitors. merge_monitor_inventory
 * groups records by model and serial hash, or by instance hash when there is no serial.
 * display_inventory_record then builds one LocalDevice per group with the same salt.
 */
#include "discovery/display_inventory.h"

#include <algorithm>

#include "discovery/edid.h"
#include "discovery/identity.h"
#include "discovery/monitor_names.h"
#include "util/utf.h"

namespace ambertide::discovery {
namespace {

// ASCII hexadecimal digits in either case.
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// MONITOR\ followed by 3 capital letters and 4 hexadecimal digits.
std::optional<std::pair<std::string, std::string>> model_from_hardware_id(
    std::string_view hardware_id) {
  constexpr std::string_view prefix = "MONITOR\\";
  // Trimmed first, so surrounding Unicode blanks don't fail the length check.
  const std::string_view id = util::trim_unicode(hardware_id);
  // Exactly seven characters must follow the prefix: "MONITOR\ABC1234" yields ("ABC", "1234").
  if (!id.starts_with(prefix) || id.size() != prefix.size() + 7) return std::nullopt;
  const std::string_view model = id.substr(prefix.size());
  const bool maker_ok =
      std::all_of(model.begin(), model.begin() + 3, [](char c) { return c >= 'A' && c <= 'Z'; });
  const bool product_ok = std::all_of(model.begin() + 3, model.end(), is_hex_digit);
  if (!maker_ok || !product_ok) return std::nullopt;
  return std::pair{std::string(model.substr(0, 3)), std::string(model.substr(3))};
}

std::string hex4(std::uint16_t value) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out(4, '0');
  // Fills from the last digit backwards, shifting four bits per step, so 0x1A2 gives "01A2" with
  // its leading zero.
  for (int i = 3; i >= 0; --i, value = static_cast<std::uint16_t>(value >> 4))
    out[i] = digits[value & 0xF];
  return out;
}

std::string model_text(const MonitorRecord& record) {
  return record.maker + record.product;
}

std::string monitor_group_key(const MonitorRecord& record,
                              const std::optional<std::string>& serial_hash,
                              std::string_view salt) {
  // With a serial hash, records of one model and serial share a key across instance ids; without
  // one, each instance id is its own group.
  if (serial_hash) return model_text(record) + ":serial:" + *serial_hash;
  return model_text(record) + ":instance:" + hash_instance_id(record.monitor.instance_id, salt);
}

// Prefers a kept EDID name from any record, then a non-generic path friendly name, then a
// non-generic device name; none when all are missing or generic.
std::optional<std::string> display_product_name(std::span<const MonitorRecord> group) {
  for (const auto& record : group) {
    if (record.edid_name) return record.edid_name;
  }
  for (const auto& record : group) {
    if (!record.path) continue;
    const std::string_view name = util::trim_unicode(record.path->friendly_name);
    if (!name.empty() && !is_generic_display_name(name)) return std::string(name);
  }
  for (const auto& record : group) {
    if (record.monitor.name && !util::trim_unicode(*record.monitor.name).empty() &&
        !is_generic_display_name(*record.monitor.name)) {
      return record.monitor.name;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<MonitorRecord> monitor_record(const MonitorDevice& monitor,
                                            std::span<const ActivePath> paths) {
  // maker and product start empty; a monitor that gets no model below returns none.
  MonitorRecord record{monitor, {}, {}, std::nullopt, std::nullopt, std::nullopt};
  std::optional<EdidInfo> edid;
  if (monitor.edid) {
    if (auto parsed = parse_edid(*monitor.edid)) edid = std::move(*parsed);
  }
  if (edid) {
    record.maker = edid->manufacturer;
    record.product = hex4(edid->product_code);
  } else if (auto model = model_from_hardware_id(monitor.hardware_id.value_or(""))) {
    record.maker = std::move(model->first);
    record.product = std::move(model->second);
  } else {
    return std::nullopt;
  }

  // Upper-cased to compare with monitor_path_instance_id, which upper-cases too; the first
  // matching path is kept.
  const std::string instance_id = util::ascii_upper(monitor.instance_id);
  for (const auto& path : paths) {
    if (monitor_path_instance_id(path.device_path) == instance_id) {
      record.path = path;
      break;
    }
  }
  // Indirect virtual displays are dropped even when they carry a valid model.
  if (record.path && record.path->connector == ConnectorKind::virtual_display) return std::nullopt;

  const std::optional<std::string> edid_monitor_name = edid ? edid->monitor_name : std::nullopt;
  // The three names are joined and lower-cased, so "virtual" in any of them, in any case, drops
  // the record.
  const std::string names =
      util::ascii_lower(monitor.name.value_or("") + " " + monitor.hardware_id.value_or("") + " " +
                        edid_monitor_name.value_or(""));
  if (names.find("virtual") != std::string::npos) return std::nullopt;

  // Generic EDID names are not kept, so display_product_name moves on to path and device names.
  if (edid_monitor_name && !is_generic_display_name(*edid_monitor_name))
    record.edid_name = edid_monitor_name;
  if (edid) record.serial_text = display_serial_text(*edid);
  return record;
}

std::optional<std::string> monitor_serial_hash(const MonitorRecord& record, std::string_view salt) {
  if (!record.serial_text) return std::nullopt;
  // The model text is part of the hashed string, so one serial on two models gives two hashes.
  return hash_identifier(salt, "edid-serial:" + model_text(record) + ":" + *record.serial_text);
}

std::vector<std::string> hash_display_ids(std::span<const MonitorRecord> records,
                                          std::string_view salt) {
  std::vector<std::string> hashes;
  hashes.reserve(records.size());
  for (const auto& record : records)
    hashes.push_back(hash_instance_id(record.monitor.instance_id, salt));
  return hashes;
}

LocalDevice display_inventory_record(std::span<const MonitorRecord> group, std::string_view salt) {
  LocalDevice device;
  // An empty group yields a default LocalDevice; merge_monitor_inventory never builds an empty
  // group.
  if (group.empty()) return device;
  // Model, maker and serial come from the first record; the other records add instance hashes,
  // names and a connector.
  const MonitorRecord& first = group.front();
  device.vid = first.maker;
  device.pid = first.product;
  device.hardware_key = "MONITOR\\" + first.maker + first.product;
  device.identity_kind = std::string(id_kind::pnp_hardware_id);
  const auto maker_name = monitor_maker_name(first.maker);
  if (maker_name) device.vendor_name = std::string(*maker_name);
  device.product_name = display_product_name(group);
  if (!device.product_name) {
    // Last fallback: the maker name, or the maker code when it has no name, then the product
    // digits, as in "ABC 1234".
    device.product_name = std::string(maker_name.value_or(first.maker)) + " " + first.product;
  }

  ConnectorKind connector = ConnectorKind::unrecognised;
  // The connector comes from the first record that has a path, and stays unrecognised when none
  // has one.
  const auto with_path = std::find_if(group.begin(), group.end(),
                                      [](const MonitorRecord& r) { return r.path.has_value(); });
  if (with_path != group.end()) connector = with_path->path->connector;

  device.instance_hashes = hash_display_ids(group, salt);
  const auto serial_hash = monitor_serial_hash(first, salt);
  if (serial_hash) device.serial_hashes.push_back(*serial_hash);
  device.key =
      device.hardware_key + "#" + short_hash(serial_hash.value_or(device.instance_hashes.front()));
  device.category = "monitor";
  // Only built-in connectors count as internal; unrecognised connectors are reported as cable.
  device.connection = connector == ConnectorKind::built_in ? "internal" : "display_cable";
  if (const auto name = connector_name(connector)) device.detail = std::string(*name);
  device.node_count = group.size();
  // True exactly when a serial hash exists.
  device.stable_identity = serial_hash.has_value();
  return device;
}

std::vector<LocalDevice> merge_monitor_inventory(std::span<const MonitorDevice> monitors,
                                                 std::span<const ActivePath> paths,
                                                 std::string_view salt) {
  // A linear search keeps groups in order of first appearance until the final sort by key.
  std::vector<std::pair<std::string, std::vector<MonitorRecord>>> groups;  // in order of appearance
  for (const auto& monitor : monitors) {
    auto record = monitor_record(monitor, paths);
    if (!record) continue;
    const std::string key = monitor_group_key(*record, monitor_serial_hash(*record, salt), salt);
    auto group =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (group == groups.end()) group = groups.insert(groups.end(), {key, {}});
    group->second.push_back(std::move(*record));
  }
  std::vector<LocalDevice> devices;
  devices.reserve(groups.size());
  for (const auto& group : groups) devices.push_back(display_inventory_record(group.second, salt));
  std::stable_sort(devices.begin(), devices.end(),
                   [](const LocalDevice& a, const LocalDevice& b) { return a.key < b.key; });
  return devices;
}

util::Result<std::vector<LocalDevice>> scan_displays(platform::DeviceTree& tree,
                                                     platform::DisplayConfig& config,
                                                     std::string_view salt) {
  auto monitors = enumerate_monitors(tree);
  if (!monitors) return std::unexpected(std::move(monitors.error()));
  // A configuration read failure only loses paths, with their connectors and friendly names;
  // monitors are still returned.
  const auto paths = active_display_paths_or_empty(config);
  return merge_monitor_inventory(*monitors, paths, salt);
}

}  // namespace ambertide::discovery
