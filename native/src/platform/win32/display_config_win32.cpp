// The display configuration API. Retries and decoding are portable code in discovery/.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/display_config.h"

namespace ambertide::platform {
namespace {

// Checks that the target-name structure has the size this code passes to
// DisplayConfigGetDeviceInfo in header.size.
static_assert(sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) == 420);

// Copies all N units of the fixed array, including the terminator and whatever follows it, leaving
// the buffer as filled.
template <std::size_t N>
std::u16string fixed_units(const WCHAR (&array)[N]) {
  return std::u16string(array, array + N);
}

class WindowsDisplayConfig final : public DisplayConfig {
 public:
  DisplayConfigSizes buffer_sizes() override {
    UINT32 paths = 0;
    UINT32 modes = 0;
    // The status is passed on as a bare number, and the counts are passed on even when the status
    // is a failure. The caller decides what to do with them.
    const LONG status = GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &paths, &modes);
    return DisplayConfigSizes{static_cast<std::int32_t>(status), paths, modes};
  }

  // Both capacities are requests, and 0 is allowed. The vectors still get one element each, but
  // the min() clamps below then read none of them.
  RawDisplayConfig query(std::uint32_t path_capacity, std::uint32_t mode_capacity) override {
    // At least one element each, so the arrays never reach the call as null pointers.
    std::vector<DISPLAYCONFIG_PATH_INFO> paths(std::max<std::uint32_t>(path_capacity, 1));
    std::vector<DISPLAYCONFIG_MODE_INFO> modes(std::max<std::uint32_t>(mode_capacity, 1));
    // These counts are in and out: they go in as the capacities and come back as the numbers of
    // elements filled.
    UINT32 path_count = path_capacity;
    UINT32 mode_count = mode_capacity;
    const LONG status = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(),
                                           &mode_count, modes.data(), nullptr);
    RawDisplayConfig config;
    config.status = static_cast<std::int32_t>(status);
    // On any failure only the status is returned, with empty paths and modes.
    if (status != ERROR_SUCCESS) return config;
    // The clamp keeps the loops within the capacity and within the vectors, even if the call
    // reported more elements.
    path_count = std::min(path_count, path_capacity);
    mode_count = std::min(mode_count, mode_capacity);
    for (UINT32 i = 0; i < path_count; ++i) {
      const auto& path = paths[i];
      RawDisplayPath raw;
      // modeInfoIdx is an index into the modes array returned by the same query.
      raw.source_mode_index = path.sourceInfo.modeInfoIdx;
      raw.refresh_numerator = path.targetInfo.refreshRate.Numerator;
      raw.refresh_denominator = path.targetInfo.refreshRate.Denominator;
      raw.target_adapter_low = path.targetInfo.adapterId.LowPart;
      raw.target_adapter_high = path.targetInfo.adapterId.HighPart;
      raw.target_id = path.targetInfo.id;
      config.paths.push_back(raw);
    }
    for (UINT32 i = 0; i < mode_count; ++i) {
      const auto& mode = modes[i];
      RawDisplayMode raw;
      // A mode that is not a source mode is still pushed, with its fields left at their defaults.
      // This keeps position i in config.modes equal to mode i, so each path's source_mode_index
      // still refers to the right mode.
      if (mode.infoType == DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE) {
        raw.is_source = true;
        raw.width = mode.sourceMode.width;
        raw.height = mode.sourceMode.height;
        raw.x = mode.sourceMode.position.x;
        raw.y = mode.sourceMode.position.y;
      }
      config.modes.push_back(raw);
    }
    return config;
  }

  std::optional<RawTargetName> target_name(const RawDisplayPath& path) override {
    DISPLAYCONFIG_TARGET_DEVICE_NAME name{};
    name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
    name.header.size = sizeof(name);
    name.header.adapterId.LowPart = path.target_adapter_low;
    name.header.adapterId.HighPart = path.target_adapter_high;
    // The adapter ID and the target ID copied from the path select which target's name the system
    // fills in.
    name.header.id = path.target_id;
    if (DisplayConfigGetDeviceInfo(&name.header) != ERROR_SUCCESS) return std::nullopt;
    return RawTargetName{static_cast<std::uint32_t>(name.outputTechnology),
                         fixed_units(name.monitorDevicePath),
                         fixed_units(name.monitorFriendlyDeviceName)};
  }
};

}  // namespace

std::unique_ptr<DisplayConfig> make_system_display_config() {
  return std::make_unique<WindowsDisplayConfig>();
}

}  // namespace ambertide::platform
