// A computer described in JSON: device nodes, monitors, display paths, network
// adapters and System event-log records. The Linux build runs on one in place of
// the Windows device layer; tests describe their own.
// The format is documented in docs/machine-description.md.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_tree.h"
#include "platform/display_config.h"
#include "util/result.h"

namespace ambertide::platform {

struct MachineNode {
  std::string instance_id;
  std::optional<std::string> class_name;
  std::optional<std::string> bus_reported_desc;
  std::optional<std::string> friendly_name;
  std::optional<std::string> device_desc;
  std::vector<std::string> hardware_ids;
  std::uint32_t problem_code = 0;
  std::optional<std::vector<std::uint8_t>> edid;  // monitors only
};

struct MachineSourceMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct MachineDisplayPath {
  std::string monitor_device_path;
  std::string monitor_friendly_name;
  std::uint32_t output_technology = 0;
  std::optional<MachineSourceMode> source_mode;
  std::uint32_t refresh_numerator = 0;
  std::uint32_t refresh_denominator = 0;
};

// A hardware ethernet or wifi interface.
struct MachineNetworkAdapter {
  std::uint64_t luid = 0;
  bool up = false;
  std::string type;  // "ethernet" or "wifi"
  std::string name;
};

// A record of the System event log.
struct SystemEventRecord {
  std::uint32_t event_id = 0;
  std::int64_t time_ms = 0;  // Unix ms
};

struct MachineDescription {
  std::vector<MachineNode> nodes;     // every present node that is not a monitor
  std::vector<MachineNode> monitors;  // present nodes of the monitor class
  std::vector<MachineDisplayPath> display_paths;
  std::vector<MachineNetworkAdapter> network_adapters;
  std::vector<SystemEventRecord> system_events;  // in the order they were written
};

util::Result<MachineDescription> parse_machine_description(std::string_view json_text);
util::Result<MachineDescription> load_machine_description_file(const std::filesystem::path& path);
// The file's text, unparsed; the error is the one load_machine_description_file gives.
util::Result<std::string> read_machine_description_text(const std::filesystem::path& path);

// Called at every enumeration, so a description file edited meanwhile is seen.
using MachineLoader = std::function<util::Result<MachineDescription>()>;

std::unique_ptr<DeviceTree> make_machine_device_tree(MachineLoader load);
std::unique_ptr<DisplayConfig> make_machine_display_config(MachineLoader load);

}  // namespace ambertide::platform
