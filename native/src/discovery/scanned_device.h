// A device of the latest local scan as the Devices view shows it: the local
// group merged with what the account already knows about it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ambertide::discovery {

// In this order; serialised as the names.
enum class DeviceAddState {
  ignored,              // the key is in the ignored set
  not_added,            // the account has neither this unit nor this model
  possible_duplicate,   // the account has a device of the same model identity
  added_needs_product,  // the account has this unit, without a catalog product
  added_matched,        // the account has this unit, with a catalog product
};

// Only the "added" states make linked_device_id this unit's backend device.
inline bool is_added(DeviceAddState state) {
  return state == DeviceAddState::added_needs_product || state == DeviceAddState::added_matched;
}

// The catalog product suggested for a scanned device.
struct ProductMatch {
  std::string product_id;
  std::string name;
  std::string manufacturer_name;
  std::string authority;

  bool operator==(const ProductMatch&) const = default;
};

// Fields in the order the UI receives them.
struct ScannedDevice {
  std::string hardware_key;
  std::optional<std::string> product_name;
  std::optional<std::string> vendor_name;
  std::string category;
  std::string connection;
  std::uint64_t node_count = 0;
  DeviceAddState state = DeviceAddState::not_added;
  std::optional<std::string> linked_device_id;
  std::optional<std::string> linked_device_name;
  bool stable_identity = false;
  std::string key;
  std::optional<std::string> detail;
  std::optional<ProductMatch> suggestion;

  bool operator==(const ScannedDevice&) const = default;
};

}  // namespace ambertide::discovery
