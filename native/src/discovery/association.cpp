/*
 * Matches an observed device against the devices of the last scan. build_association_index turns
 * the scan into entries in scan order, plus two maps that point at entry positions: one by unit
 * hash and one by identity key. observed_device_key hashes the instance id with the index's salt
 * and picks a coalescing key by bus. associate_device then tries the unit hash first and the model
 * second.
 */
#include "discovery/association.h"

#include <limits>

#include "discovery/identity.h"

namespace ambertide::discovery {

AssociationIndex new_association_index(std::string_view salt) {
  AssociationIndex index;
  index.salt = std::string(salt);
  return index;
}

AssociationIndex build_association_index(std::span<const LocalDevice> devices,
                                         std::string_view salt) {
  AssociationIndex index = new_association_index(salt);
  index.devices.reserve(devices.size());
  for (const LocalDevice& device : devices) {
    // The position this entry is about to take; both maps store it, so entries are never reordered
    // after the build.
    const std::size_t at = index.devices.size();
    index.devices.push_back({device.key, device.category, device.hardware_key, device.identity_kind,
                             device.product_name});
    // A hash listed by two devices belongs to the later one.
    for (const std::string& hash : device.instance_hashes) index.node_map[hash] = at;
    for (const std::string& hash : device.serial_hashes) index.node_map[hash] = at;
    // Every unit of a model is appended, so two identical units give one identity key with two
    // positions.
    index.model_map[identity_key(device.identity_kind, device.hardware_key)].push_back(at);
  }
  return index;
}

AssociationResult observed_device_key(const AssociationIndex& index,
                                      const InterfaceDevice& device) {
  const std::string hash = hash_instance_id(device.instance_id, index.salt);
  const std::optional<ModelIdentity> identity = model_identity(device);
  std::string coalescing_key;
  // USB and HID share the "usb:" prefix so their interfaces coalesce by model; without an identity
  // they fall through to "node:".
  if ((device.bus == BusKind::usb || device.bus == BusKind::hid) && identity) {
    coalescing_key = "usb:" + identity->value;
  } else if (device.bus == BusKind::display) {
    coalescing_key = "display:" + short_hash(hash);
  } else if (device.bus == BusKind::bluetooth) {
    coalescing_key = "bt:" + short_hash(hash);
  } else {
    coalescing_key = "node:" + short_hash(hash);
  }
  return associate_device(index, hash, identity, coalescing_key);
}

AssociationResult associate_device(const AssociationIndex& index, std::string_view full_hash,
                                   const std::optional<ModelIdentity>& identity,
                                   std::string_view coalescing_key) {
  AssociationResult result;
  result.coalescing_key = std::string(coalescing_key);
  // An exact hit wins even when the model also matches, and it always reports one candidate.
  if (auto node = index.node_map.find(std::string(full_hash)); node != index.node_map.end()) {
    const auto& device = index.devices[node->second];
    result.association = store::Association::exact;
    result.matched_key = device.key;
    result.product_name = device.product_name;
    result.category = device.category;
    result.candidate_count = 1;
    return result;
  }
  if (identity) {
    const auto model = index.model_map.find(identity_key(identity->kind, identity->value));
    if (model != index.model_map.end() && !model->second.empty()) {
      const auto& first = index.devices[model->second.front()];
      result.association = store::Association::model;
      // With several units of the model none can be singled out, so matched_key stays empty while
      // name and category come from the first in scan order.
      if (model->second.size() == 1) result.matched_key = first.key;
      result.product_name = first.product_name;
      result.category = first.category;
      // Clamped, so a count beyond the 32-bit range reports the maximum instead of wrapping.
      result.candidate_count = model->second.size() > std::numeric_limits<std::uint32_t>::max()
                                   ? std::numeric_limits<std::uint32_t>::max()
                                   : static_cast<std::uint32_t>(model->second.size());
      return result;
    }
  }
  // Neither hash nor model matched: association stays none and only the coalescing key is set.
  return result;
}

}  // namespace ambertide::discovery
