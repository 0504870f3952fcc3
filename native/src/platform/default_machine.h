// The simulated computer: what the Linux build describes when AMBERTIDE_MACHINE
// names no file, and a realistic machine for tests on every system.
#pragma once

#include <string_view>

namespace ambertide::platform {

std::string_view default_machine_description();

}  // namespace ambertide::platform
