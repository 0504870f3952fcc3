// The up state of each hardware ethernet or wifi interface, by interface LUID.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>

#include "platform/watchers.h"

namespace ambertide::observe {

using AdapterMap = std::unordered_map<std::uint64_t, bool>;

// A LUID listed twice keeps the later value.
AdapterMap initial_adapter_map(std::span<const platform::AdapterState> snapshot);

}  // namespace ambertide::observe
