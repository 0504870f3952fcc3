// The computer the Linux build describes when AMBERTIDE_MACHINE names no file.
#pragma once

#include <string_view>

namespace ambertide::platform {

std::string_view default_machine_description();

}  // namespace ambertide::platform
