// Associates an observed device with the devices of the latest scan: the same
// unit (exact, by salted instance or serial hash), the same model, or neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "discovery/interface_path.h"
#include "discovery/local_device.h"
#include "store/signal.h"

namespace ambertide::discovery {

struct AssociationIndex {
  struct Entry {
    std::string key;
    std::string category;
    std::string hardware_key;
    std::string identity_kind;
    std::optional<std::string> product_name;
  };

  std::string salt;                                       // the user key the scan was hashed with
  std::vector<Entry> devices;                             // scan order
  std::unordered_map<std::string, std::size_t> node_map;  // unit hash -> device
  std::unordered_map<std::string, std::vector<std::size_t>> model_map;  // identity_key -> devices
};

struct AssociationResult {
  std::string coalescing_key;
  std::optional<std::string> matched_key;  // exact, or model with a single candidate
  std::optional<std::string> product_name;
  std::optional<std::string> category;
  std::uint32_t candidate_count = 0;
  store::Association association = store::Association::none;

  bool operator==(const AssociationResult&) const = default;
};

AssociationIndex new_association_index(std::string_view salt);
AssociationIndex build_association_index(std::span<const LocalDevice> devices,
                                         std::string_view salt);

// The association of an observed device, with its coalescing key ("usb:VID:PID",
// or "display:", "bt:" or "node:" with the short instance hash).
AssociationResult observed_device_key(const AssociationIndex& index, const InterfaceDevice& device);

AssociationResult associate_device(const AssociationIndex& index, std::string_view full_hash,
                                   const std::optional<ModelIdentity>& identity,
                                   std::string_view coalescing_key);

}  // namespace ambertide::discovery
