// Names the calling thread for debuggers and system tools.
#pragma once

#include <string_view>

namespace ambertide::platform {

// Best effort: failures are ignored. Linux keeps at most 15 bytes of the name.
void name_current_thread(std::string_view name) noexcept;

}  // namespace ambertide::platform
