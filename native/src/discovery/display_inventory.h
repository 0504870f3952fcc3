// Monitors as display groups of the device scan: same model and same serial form one group.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/display_paths.h"
#include "discovery/local_device.h"
#include "discovery/monitors.h"
#include "platform/device_tree.h"
#include "platform/display_config.h"
#include "util/result.h"

namespace ambertide::discovery {

struct MonitorRecord {
  MonitorDevice monitor;
  std::string maker;                       // PNP manufacturer code
  std::string product;                     // 4 hexadecimal digits
  std::optional<std::string> edid_name;    // only when not generic
  std::optional<std::string> serial_text;  // display_serial_text of the EDID
  std::optional<ActivePath> path;          // the matching active path, with its connector

  bool operator==(const MonitorRecord&) const = default;
};

// None for monitors without a model identity and for virtual monitors.
std::optional<MonitorRecord> monitor_record(const MonitorDevice& monitor,
                                            std::span<const ActivePath> paths);

// hash_identifier of "edid-serial:<model>:<serial>", when the record has a serial.
std::optional<std::string> monitor_serial_hash(const MonitorRecord& record, std::string_view salt);

// hash_identifier of every record's instance id, in record order.
std::vector<std::string> hash_display_ids(std::span<const MonitorRecord> records,
                                          std::string_view salt);

// The LocalDevice of one group of records (all of one model and unit).
LocalDevice display_inventory_record(std::span<const MonitorRecord> group, std::string_view salt);

// Display groups sorted by key.
std::vector<LocalDevice> merge_monitor_inventory(std::span<const MonitorDevice> monitors,
                                                 std::span<const ActivePath> paths,
                                                 std::string_view salt);

// Reads monitors and active paths afresh; fails only when monitors cannot be enumerated.
util::Result<std::vector<LocalDevice>> scan_displays(platform::DeviceTree& tree,
                                                     platform::DisplayConfig& config,
                                                     std::string_view salt);

}  // namespace ambertide::discovery
