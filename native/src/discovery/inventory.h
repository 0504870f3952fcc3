// The Devices view's rows: one local scan merged with what the account holds
// (its devices and their identities) and the user's ignored keys, giving each
// local device its add state and, when the account has this unit or this
// model, the linked account device.
//
// The account's rows are read in account/; the merge takes only the fields it
// needs through the two small structs below, so discovery stays below account.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "discovery/local_device.h"
#include "discovery/scanned_device.h"

namespace ambertide::discovery {

// What the merge reads of one account device.
struct AccountDevice {
  std::string id;
  std::optional<std::string> nickname;
  std::optional<std::string> canonical_product_id;

  bool operator==(const AccountDevice&) const = default;
};

// What the merge reads of one account identity row.
struct AccountIdentity {
  std::string user_device_id;
  std::string id_type;
  std::optional<std::string> value_hash;
  std::optional<std::string> value_plain;

  bool operator==(const AccountIdentity&) const = default;
};

// Built once per merge.
struct InventoryTables {
  std::map<std::string, AccountDevice, std::less<>> devices_by_id;
  // Unit hash (serial, windows_instance_id) to its device id; a later row wins.
  std::map<std::string, std::string, std::less<>> unit_hashes;
  // identity_key of a model identity (usb_vid_pid, pnp_hardware_id) to the
  // device ids in row order.
  std::map<std::string, std::vector<std::string>, std::less<>> models;
};

InventoryTables build_inventory_tables(std::span<const AccountDevice> devices,
                                       std::span<const AccountIdentity> identities);

// One row: ignored, else the same unit, else the same model, else not added.
ScannedDevice inventory_entry(const LocalDevice& device, const InventoryTables& tables,
                              const std::set<std::string>& ignored);

// One row per local device, in scan order. Never fails; signed out, pass no
// account rows.
std::vector<ScannedDevice> build_device_inventory(std::span<const LocalDevice> devices,
                                                  std::span<const AccountDevice> account_devices,
                                                  std::span<const AccountIdentity> identities,
                                                  const std::set<std::string>& ignored);

}  // namespace ambertide::discovery
