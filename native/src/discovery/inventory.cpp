/*
 * Merges a local scan with the account's devices and identity rows. build_inventory_tables indexes
 * the account rows once into devices by id, unit hashes and model keys. inventory_entry then
 * classifies each local device against those tables in a fixed order (ignored key, then a matching
 * unit hash, then a matching model key). It copies the scan fields and attaches the linked account
 * device when one matches.
 */
#include "discovery/inventory.h"

#include "discovery/identity.h"

namespace ambertide::discovery {
namespace {

// Records the match state together with the account device's id and nickname, which may be absent.
void link(ScannedDevice& entry, DeviceAddState state, const AccountDevice& device) {
  entry.state = state;
  entry.linked_device_id = device.id;
  entry.linked_device_name = device.nickname;
}

const AccountDevice* find_device(const InventoryTables& tables, std::string_view id) {
  const auto found = tables.devices_by_id.find(id);
  return found == tables.devices_by_id.end() ? nullptr : &found->second;
}

// The device of the first of the unit's hashes that the account knows. Only
// that first hash counts, so a hash of a deleted device stops the search.
const AccountDevice* same_unit(const LocalDevice& device, const InventoryTables& tables) {
  // Instance hashes are searched before serial hashes.
  for (const auto* hashes : {&device.instance_hashes, &device.serial_hashes}) {
    for (const std::string& hash : *hashes) {
      const auto found = tables.unit_hashes.find(hash);
      if (found != tables.unit_hashes.end()) return find_device(tables, found->second);
    }
  }
  return nullptr;
}

const AccountDevice* same_model(const LocalDevice& device, const InventoryTables& tables) {
  // identity_key upper-cases the value on both sides, so scan and account values that differ only
  // in letter case still match.
  const auto found = tables.models.find(identity_key(device.identity_kind, device.hardware_key));
  if (found == tables.models.end()) return nullptr;
  // Ids with no entry in devices_by_id are skipped, so the first id in row order that still has a
  // device wins.
  for (const std::string& id : found->second) {
    if (const AccountDevice* account_device = find_device(tables, id)) return account_device;
  }
  return nullptr;
}

}  // namespace

InventoryTables build_inventory_tables(std::span<const AccountDevice> devices,
                                       std::span<const AccountIdentity> identities) {
  InventoryTables tables;
  // A repeated device id keeps the later row.
  for (const AccountDevice& device : devices)
    tables.devices_by_id.insert_or_assign(device.id, device);
  // Rows of any other type, such as reported_strings, are not indexed. Unit or model rows missing
  // the value they need are not indexed either.
  for (const AccountIdentity& row : identities) {
    if ((row.id_type == id_kind::serial || row.id_type == id_kind::windows_instance_id) &&
        row.value_hash) {
      tables.unit_hashes.insert_or_assign(*row.value_hash, row.user_device_id);
    } else if ((row.id_type == id_kind::usb_vid_pid || row.id_type == id_kind::pnp_hardware_id) &&
               row.value_plain) {
      tables.models[identity_key(row.id_type, *row.value_plain)].push_back(row.user_device_id);
    }
  }
  return tables;
}

ScannedDevice inventory_entry(const LocalDevice& device, const InventoryTables& tables,
                              const std::set<std::string>& ignored) {
  ScannedDevice entry{
      .hardware_key = device.hardware_key,
      .product_name = device.product_name,
      .vendor_name = device.vendor_name,
      .category = device.category,
      .connection = device.connection,
      .node_count = device.node_count,
      .state = DeviceAddState::not_added,
      .linked_device_id = std::nullopt,
      .linked_device_name = std::nullopt,
      .stable_identity = device.stable_identity,
      .key = device.key,
      .detail = device.detail,
      .suggestion = std::nullopt,
  };
  // The ignored check comes first, so an ignored device is never linked even if the account holds
  // it.
  if (ignored.contains(device.key)) {
    entry.state = DeviceAddState::ignored;
  } else if (const AccountDevice* unit = same_unit(device, tables)) {
    // A unit match is split by whether the account device has a canonical product yet.
    link(entry,
         unit->canonical_product_id ? DeviceAddState::added_matched
                                    : DeviceAddState::added_needs_product,
         *unit);
  } else if (const AccountDevice* model = same_model(device, tables)) {
    link(entry, DeviceAddState::possible_duplicate, *model);
  }
  return entry;
}

std::vector<ScannedDevice> build_device_inventory(std::span<const LocalDevice> devices,
                                                  std::span<const AccountDevice> account_devices,
                                                  std::span<const AccountIdentity> identities,
                                                  const std::set<std::string>& ignored) {
  const InventoryTables tables = build_inventory_tables(account_devices, identities);
  std::vector<ScannedDevice> entries;
  entries.reserve(devices.size());
  for (const LocalDevice& device : devices)
    entries.push_back(inventory_entry(device, tables, ignored));
  return entries;
}

}  // namespace ambertide::discovery
