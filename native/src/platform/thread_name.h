// Names the calling thread for debuggers and crash reports.
#pragma once

#include <string_view>

namespace ambertide::platform {

// Best effort: a failure leaves the thread unnamed. Linux keeps only the
// first 15 bytes.
void name_current_thread(std::string_view name) noexcept;

}  // namespace ambertide::platform
