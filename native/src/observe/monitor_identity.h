// The model identity of a monitor taken from its instance id alone.
#pragma once

#include <optional>
#include <string_view>

#include "discovery/interface_path.h"

namespace ambertide::observe {

// ("pnp_hardware_id", "MONITOR\XXXNNNN") when the second backslash-separated
// segment of the id is exactly 7 characters (maker code and product code).
std::optional<discovery::ModelIdentity> monitor_identity(std::string_view instance_id);

}  // namespace ambertide::observe
