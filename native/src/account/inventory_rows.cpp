/*
 * Adapts backend rows to the discovery layer's input types and runs its inventory merge. Each
 * RemoteDevice and RemoteIdentity is converted field by field, keeping their order. The converted
 * lists go, with the local scan and the ignored set, to discovery::build_device_inventory.
 */
#include "account/inventory_rows.h"

namespace ambertide::account {

// Keeps only the id, nickname and product id; category and status do not reach the merge.
discovery::AccountDevice account_device(const RemoteDevice& row) {
  return {row.id, row.nickname, row.canonical_product_id};
}

discovery::AccountIdentity account_identity(const RemoteIdentity& row) {
  return {row.user_device_id, row.id_type, row.value_hash, row.value_plain};
}

std::vector<discovery::ScannedDevice> build_device_inventory(
    std::span<const discovery::LocalDevice> devices, std::span<const RemoteDevice> account_devices,
    std::span<const RemoteIdentity> identities, const std::set<std::string>& ignored) {
  std::vector<discovery::AccountDevice> device_rows;
  device_rows.reserve(account_devices.size());
  for (const RemoteDevice& row : account_devices) device_rows.push_back(account_device(row));
  std::vector<discovery::AccountIdentity> identity_rows;
  identity_rows.reserve(identities.size());
  for (const RemoteIdentity& row : identities) identity_rows.push_back(account_identity(row));
  return discovery::build_device_inventory(devices, device_rows, identity_rows, ignored);
}

}  // namespace ambertide::account
