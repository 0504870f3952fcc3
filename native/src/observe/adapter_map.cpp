/*
 * Builds the starting up-state map from one snapshot of adapters, keyed by LUID.
 */
#include "observe/adapter_map.h"

namespace ambertide::observe {

AdapterMap initial_adapter_map(std::span<const platform::AdapterState> snapshot) {
  AdapterMap map;
  for (const auto& adapter : snapshot) map[adapter.luid] = adapter.up;
  return map;
}

}  // namespace ambertide::observe
