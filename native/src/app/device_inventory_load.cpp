/*
 * Builds the Devices view. It takes a copy of the current session, scans the computer with the
 * user id (or the signed-out key) as salt and hands the local devices to the observer. Signed out,
 * the entries come from the local devices and the ignored list alone. Signed in, the account's
 * devices and identities are fetched with the session's token and merged, and the result replaces
 * the scan list in AppState.
 */
#include "app/device_inventory_load.h"

#include <utility>

#include "account/account_rows.h"
#include "account/backend_client.h"
#include "account/inventory_rows.h"
#include "app/ignored_devices.h"
#include "app/observation_control.h"
#include "app/session_expiry.h"
#include "app/session_slots.h"
#include "discovery/identity.h"

namespace ambertide::app {

util::Result<DeviceInventory> load_device_inventory(AppState& state,
                                                    const account::ServiceConfig& config,
                                                    const DeviceSources& sources) {
  DeviceInventory inventory;
  // A poisoned session slot counts as signed out here.
  if (auto session = current_session(state)) inventory.session = std::move(*session);
  const std::string user_key = inventory.session ? inventory.session->user_id
                                                 : std::string(discovery::signed_out_user_key());

  // The salt ties the scan's hashes to the signed-in user, so the same machine hashes differently
  // per account.
  auto scanned = run_local_scan(sources, user_key);
  if (!scanned) return util::fail(std::move(scanned.error()));
  inventory.local_devices = std::move(*scanned);
  // The observer gets the scan before any account request, so it is updated even when the account
  // fetch fails later.
  push_inventory_to_observer(state, inventory.local_devices);
  const auto ignored = load_ignored_devices();

  if (!inventory.session) {
    inventory.entries = account::build_device_inventory(inventory.local_devices, {}, {}, ignored);
    return inventory;
  }

  const std::string& token = inventory.session->access_token;
  account::BackendClient client(config, token);
  auto devices = account::fetch_account_devices(client);
  if (!devices) {
    // A refused token signs out only the session that used this token, then the error is returned.
    forget_session_if_expired(state, devices.error(), token);
    return util::fail(std::move(devices.error()));
  }
  auto identities = account::fetch_device_identities(client);
  if (!identities) {
    forget_session_if_expired(state, identities.error(), token);
    return util::fail(std::move(identities.error()));
  }
  inventory.entries =
      account::build_device_inventory(inventory.local_devices, *devices, *identities, ignored);

  // The entries are copied and swapped into the slot, so the old list ends up in copy and is freed
  // after the lock; a poisoned slot is ignored.
  auto copy = inventory.entries;
  (void)state.scanned_devices.with(
      [&](std::vector<discovery::ScannedDevice>& list) { list.swap(copy); });
  return inventory;
}

}  // namespace ambertide::app
