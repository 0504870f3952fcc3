// The merge of a local scan with the account's rows, taking the account's
// devices and identities as the backend returned them.
#pragma once

#include <set>
#include <span>
#include <string>
#include <vector>

#include "account/backend_records.h"
#include "discovery/inventory.h"

namespace ambertide::account {

discovery::AccountDevice account_device(const RemoteDevice& row);
discovery::AccountIdentity account_identity(const RemoteIdentity& row);

std::vector<discovery::ScannedDevice> build_device_inventory(
    std::span<const discovery::LocalDevice> devices, std::span<const RemoteDevice> account_devices,
    std::span<const RemoteIdentity> identities, const std::set<std::string>& ignored);

}  // namespace ambertide::account
