// The active paths of the display configuration: connector, mode and monitor device path.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display_config.h"
#include "util/result.h"

namespace ambertide::discovery {

enum class ConnectorKind : std::uint8_t {
  display_port = 0,
  hdmi = 1,
  dvi = 2,
  vga = 3,
  usb_c = 4,
  wireless = 5,
  built_in = 6,
  virtual_display = 7,  // an indirect virtual display: never a real monitor
  unrecognised = 8,
};

// From a DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY value.
ConnectorKind connector_from_output_technology(std::uint32_t technology);
// "DisplayPort", "HDMI", ... "Built-in display"; none for virtual and unrecognised.
std::optional<std::string_view> connector_name(ConnectorKind connector);

// Whole hertz, rounded half up; 0 for a zero denominator.
std::uint32_t refresh_hz(std::uint32_t numerator, std::uint32_t denominator);

struct DisplayPath {
  std::string device_path;    // the target's monitor device path
  std::string friendly_name;  // the target's monitor friendly name
  ConnectorKind connector = ConnectorKind::unrecognised;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh_hz = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;

  bool operator==(const DisplayPath&) const = default;
};

// What the inventory keeps of an active path.
struct ActivePath {
  std::string device_path;
  std::string friendly_name;
  ConnectorKind connector = ConnectorKind::unrecognised;

  bool operator==(const ActivePath&) const = default;
};

inline constexpr int display_config_attempts = 3;

util::Result<std::vector<DisplayPath>> query_active_display_paths(platform::DisplayConfig& config);

// The active paths, or none at all when the configuration cannot be read.
std::vector<ActivePath> active_display_paths_or_empty(platform::DisplayConfig& config);

// The upper-case instance id a monitor device path belongs to.
std::optional<std::string> monitor_path_instance_id(std::string_view device_path);

}  // namespace ambertide::discovery
