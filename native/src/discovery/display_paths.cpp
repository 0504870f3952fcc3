/*
 * Reads the active paths of the display configuration and maps each to a connector kind, mode and
 * monitor device path. read_display_config asks for buffer sizes and then queries. It retries up
 * to display_config_attempts times when the configuration changed between those two calls.
 * monitor_path_instance_id turns a monitor device path into the upper-case instance id form that
 * the display inventory compares with monitor instance ids.
 */
#include "discovery/display_paths.h"

#include <algorithm>
#include <cmath>

#include "discovery/raw_buffers.h"
#include "util/utf.h"

namespace ambertide::discovery {
namespace {

// The fixed widths of the target name's text fields; text_until_nul reads at most this many units.
constexpr std::size_t device_path_units = 128;
constexpr std::size_t friendly_name_units = 64;

util::Result<platform::RawDisplayConfig> read_display_config(platform::DisplayConfig& config) {
  // Sizes are fetched afresh on each attempt, because stale sizes are what give the
  // insufficient-buffer result.
  for (int attempt = 0; attempt < display_config_attempts; ++attempt) {
    const auto sizes = config.buffer_sizes();
    if (sizes.status != 0) {
      return util::fail_with("GetDisplayConfigBufferSizes failed: ", std::to_string(sizes.status));
    }
    auto raw = config.query(sizes.paths, sizes.modes);
    if (raw.status == platform::display_config_insufficient_buffer) continue;  // changed meanwhile
    if (raw.status != 0)
      return util::fail_with("QueryDisplayConfig failed: ", std::to_string(raw.status));
    return raw;
  }
  // Reached only when every attempt got the insufficient-buffer result.
  return util::fail("the display configuration kept changing while it was being read");
}

}  // namespace

ConnectorKind connector_from_output_technology(std::uint32_t technology) {
  // Several values map to one kind; any value not listed gives unrecognised.
  switch (technology) {
    case 10:
    case 12:
      return ConnectorKind::display_port;
    case 5:
      return ConnectorKind::hdmi;
    case 4:
      return ConnectorKind::dvi;
    case 0:
      return ConnectorKind::vga;
    case 16:
    case 18:
      return ConnectorKind::usb_c;
    case 15:
      return ConnectorKind::wireless;
    case 6:
    case 11:
    case 13:
    case 0x80000000u:
      return ConnectorKind::built_in;
    case 17:
      return ConnectorKind::virtual_display;
    default:
      return ConnectorKind::unrecognised;
  }
}

std::optional<std::string_view> connector_name(ConnectorKind connector) {
  switch (connector) {
    case ConnectorKind::display_port:
      return "DisplayPort";
    case ConnectorKind::hdmi:
      return "HDMI";
    case ConnectorKind::dvi:
      return "DVI";
    case ConnectorKind::vga:
      return "VGA";
    case ConnectorKind::usb_c:
      return "USB-C";
    case ConnectorKind::wireless:
      return "Wireless";
    case ConnectorKind::built_in:
      return "Built-in display";
    case ConnectorKind::virtual_display:
    case ConnectorKind::unrecognised:
      return std::nullopt;
  }
  // Covers a value outside the enumerators, which the switch does not handle.
  return std::nullopt;
}

std::uint32_t refresh_hz(std::uint32_t numerator, std::uint32_t denominator) {
  if (denominator == 0) return 0;
  // Adding 0.5 then truncating rounds half up, so 59940/1000 gives 60; the clamp keeps the cast
  // within the 32-bit range.
  const double rounded = static_cast<double>(numerator) / static_cast<double>(denominator) + 0.5;
  return static_cast<std::uint32_t>(std::clamp(rounded, 0.0, 4294967295.0));
}

util::Result<std::vector<DisplayPath>> query_active_display_paths(platform::DisplayConfig& config) {
  auto raw = read_display_config(config);
  if (!raw) return std::unexpected(std::move(raw.error()));
  std::vector<DisplayPath> paths;
  for (const auto& path : raw->paths) {
    const auto target = config.target_name(path);
    // A path whose target name cannot be read is skipped rather than failing the query.
    if (!target) continue;
    DisplayPath out;
    out.device_path = text_until_nul(target->monitor_device_path, device_path_units);
    out.friendly_name = text_until_nul(target->monitor_friendly_name, friendly_name_units);
    out.connector = connector_from_output_technology(target->output_technology);
    // The mode index is bounds-checked and must name a source mode; otherwise size and position
    // stay zero.
    if (path.source_mode_index < raw->modes.size() &&
        raw->modes[path.source_mode_index].is_source) {
      const auto& mode = raw->modes[path.source_mode_index];
      out.width = mode.width;
      out.height = mode.height;
      out.x = mode.x;
      out.y = mode.y;
    }
    out.refresh_hz = refresh_hz(path.refresh_numerator, path.refresh_denominator);
    paths.push_back(std::move(out));
  }
  return paths;
}

std::vector<ActivePath> active_display_paths_or_empty(platform::DisplayConfig& config) {
  auto paths = query_active_display_paths(config);
  // Any read failure gives no paths, and scan_displays goes on with monitors alone.
  if (!paths) return {};
  std::vector<ActivePath> active;
  active.reserve(paths->size());
  for (auto& path : *paths) {
    active.push_back(
        ActivePath{std::move(path.device_path), std::move(path.friendly_name), path.connector});
  }
  return active;
}

std::optional<std::string> monitor_path_instance_id(std::string_view device_path) {
  std::string_view rest = device_path;
  // Strips the "\\?\" prefix and then the trailing "#{" part, so
  // "\\?\DISPLAY#ABC1234#5&1&UID0#{x}" gives "DISPLAY\ABC1234\5&1&UID0".
  if (rest.starts_with("\\\\?\\")) rest.remove_prefix(4);
  const std::size_t guid = rest.rfind("#{");
  // A path that begins with "#{" has no instance id before it.
  if (guid == 0) return std::nullopt;
  if (guid != std::string_view::npos) rest = rest.substr(0, guid);
  if (rest.empty()) return std::nullopt;
  std::string id(rest);
  // The "#" separators become backslashes to match the instance id form.
  std::replace(id.begin(), id.end(), '#', '\\');
  return util::ascii_upper(id);
}

}  // namespace ambertide::discovery
