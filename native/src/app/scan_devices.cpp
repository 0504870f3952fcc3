/*
 * Answers a device scan with the inventory. When signed out, or when no device needs checking, the
 * inventory is returned as it is. Otherwise one backend request sends every evidence pair, and the
 * flattened matches are attached to the scanned rows in place as product suggestions.
 */
#include "app/scan_devices.h"

#include <utility>

#include "account/backend_client.h"
#include "account/backend_requests.h"
#include "account/product_match.h"
#include "app/device_inventory_load.h"

namespace ambertide::app {

util::Result<ScanResult> scan_devices(AppState& state, const account::ServiceConfig& config,
                                      const DeviceSources& sources) {
  auto inventory = load_device_inventory(state, config, sources);
  if (!inventory) return util::fail(std::move(inventory.error()));
  // Signed out means the inventory came back without a session; in that case no request is made.
  ScanResult result{std::move(inventory->entries), !inventory->session.has_value()};
  if (result.signed_out) return result;

  const auto pairs = account::evidence_pairs(result.devices, inventory->local_devices);
  // With no pairs to check, no network request is made.
  if (pairs.empty()) return result;

  account::BackendClient client(config, inventory->session->access_token);
  auto rows = client.fetch_rows<account::HardwareMatchRow>(
      account::hardware_evidence_request(client, pairs), account::action::checking_evidence);
  // Advisory: any failure, 401 included, answers the rows as they are.
  if (!rows) return result;

  const auto matches = account::flatten_hardware_matches(*rows);
  account::attach_suggestions(result.devices, inventory->local_devices, matches);
  return result;
}

}  // namespace ambertide::app
