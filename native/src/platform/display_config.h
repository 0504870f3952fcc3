// The display configuration: the active paths with their modes and target names.
// Each method is one system call; retries and decoding are portable code in discovery/.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ambertide::platform {

inline constexpr std::int32_t display_config_insufficient_buffer =
    122;  // ERROR_INSUFFICIENT_BUFFER

struct DisplayConfigSizes {
  std::int32_t status = 0;  // 0 on success, else the system's result
  std::uint32_t paths = 0;
  std::uint32_t modes = 0;
};

// The fields of one active path the program reads.
struct RawDisplayPath {
  std::uint32_t source_mode_index = 0;
  std::uint32_t refresh_numerator = 0;
  std::uint32_t refresh_denominator = 0;
  std::uint32_t target_adapter_low = 0;
  std::int32_t target_adapter_high = 0;
  std::uint32_t target_id = 0;
};

struct RawDisplayMode {
  bool is_source = false;  // else a target (or other) mode, whose size is not read
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct RawDisplayConfig {
  std::int32_t status = 0;  // 0, display_config_insufficient_buffer or another failure
  std::vector<RawDisplayPath> paths;
  std::vector<RawDisplayMode> modes;
};

// A target's name: the fixed-size UTF-16 arrays as filled (128 and 64 units).
struct RawTargetName {
  std::uint32_t output_technology = 0;
  std::u16string monitor_device_path;
  std::u16string monitor_friendly_name;
};

class DisplayConfig {
 public:
  virtual ~DisplayConfig() = default;
  // GetDisplayConfigBufferSizes for the active paths.
  virtual DisplayConfigSizes buffer_sizes() = 0;
  // QueryDisplayConfig of the active paths into arrays of the given capacities.
  virtual RawDisplayConfig query(std::uint32_t path_capacity, std::uint32_t mode_capacity) = 0;
  // DisplayConfigGetDeviceInfo for the path's target name; none when it fails.
  virtual std::optional<RawTargetName> target_name(const RawDisplayPath& path) = 0;
};

// Windows: the display configuration API. Linux: the machine description.
std::unique_ptr<DisplayConfig> make_system_display_config();

}  // namespace ambertide::platform
