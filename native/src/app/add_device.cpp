/*
 * Adds one currently connected device to the signed-in account through a chain of backend calls.
 * It checks the session, rescans the local devices and finds the one whose key the page sent. It
 * then picks the target account device: the id the caller gave, an existing row that shares one of
 * the device's hashed serial or instance identities, or a newly inserted row. Unless an existing
 * row was found by hash, it posts the device's identity rows and, when both a catalog product and
 * its match source are given, patches the product match. Each backend failure goes through the
 * expired-session check first.
 */
#include "app/add_device.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "account/account_rows.h"
#include "account/backend_client.h"
#include "account/backend_requests.h"
#include "app/session_expiry.h"
#include "app/session_slots.h"
#include "discovery/identity.h"
#include "discovery/identity_rows.h"
#include "util/json.h"

namespace ambertide::app {
namespace {

// {"manufacturer":..,"product":..}, compact, in that order.
std::string reported_details(const discovery::LocalDevice& device) {
  // A missing name is written as null, so both keys always appear.
  util::OrderedJson details = util::OrderedJson::object();
  details["manufacturer"] = device.vendor_name ? util::OrderedJson(*device.vendor_name) : nullptr;
  details["product"] = device.product_name ? util::OrderedJson(*device.product_name) : nullptr;
  return util::dump_json(details);
}

bool holds_unit_hash(const discovery::LocalDevice& device, const std::string& hash) {
  // Either hash list may match, whatever kind of identity the backend row records.
  return std::ranges::find(device.instance_hashes, hash) != device.instance_hashes.end() ||
         std::ranges::find(device.serial_hashes, hash) != device.serial_hashes.end();
}

// The account device one of whose hashed unit identities is this device's.
std::optional<std::string> linked_by_unit_hash(const discovery::LocalDevice& device,
                                               std::span<const account::RemoteIdentity> rows) {
  // The first matching row in the backend's order wins.
  for (const account::RemoteIdentity& row : rows) {
    if (row.id_type != discovery::id_kind::serial &&
        row.id_type != discovery::id_kind::windows_instance_id)
      continue;
    // A row without a hash cannot match and is passed over.
    if (row.value_hash && holds_unit_hash(device, *row.value_hash)) return row.user_device_id;
  }
  return std::nullopt;
}

}  // namespace

util::Result<std::string> add_device_to_account(
    AppState& state, const account::ServiceConfig& config, const DeviceSources& sources,
    std::string_view key, const std::optional<std::string>& canonical_product_id,
    const std::optional<std::string>& matched_via,
    const std::optional<std::string>& link_to_device_id) {
  auto session = current_session(state);
  if (!session) return util::fail(std::move(session.error()));
  const std::string& token = session->access_token;
  account::BackendClient client(config, token);

  // Only this command uses the scan: the kept list and the observer are not touched.
  auto scanned = run_local_scan(sources, session->user_id);
  if (!scanned) return util::fail(std::move(scanned.error()));
  // The key is matched against this fresh scan, so a device unplugged since the page's list was
  // made is reported as gone.
  auto device = std::ranges::find(*scanned, key, &discovery::LocalDevice::key);
  if (device == scanned->end()) return util::fail(device_gone_error);

  // Every backend error may be a refused token: sign that session out first.
  auto backend_error = [&](std::string error) {
    forget_session_if_expired(state, error, token);
    return util::fail(std::move(error));
  };

  const std::string details = reported_details(*device);
  std::string target;
  if (link_to_device_id) {
    target = *link_to_device_id;  // taken on trust; it reaches the URL encoded
  } else {
    auto identities = account::fetch_device_identities(client);
    if (!identities) return backend_error(std::move(identities.error()));
    // On this path no identity rows or product match are posted, and the scan entry is marked
    // without a product.
    if (auto linked = linked_by_unit_hash(*device, *identities)) {
      // This unit is already in the account: link it and send nothing else.
      mark_scan_entry_added(state, key, *linked, false);
      return std::move(*linked);
    }
    auto inserted = client.fetch_rows<account::RemoteDevice>(
        account::insert_device_request(
            client, account::device_insert_body(session->user_id, *device, canonical_product_id,
                                                matched_via)),
        account::action::adding_device);
    if (!inserted) return backend_error(std::move(inserted.error()));
    // An empty answer is not a backend error, so it skips the session check.
    if (inserted->empty()) return util::fail(new_device_missing_error);
    target = std::move(inserted->front().id);
  }

  // The identity rows carry the reported details and are linked to the target, whichever way the
  // target was chosen.
  const auto rows = discovery::build_identity_rows(*device, details);
  auto posted = client.post_identity_rows(account::insert_identities_request(
      client, account::identity_rows_body(rows, target, session->user_id)));
  if (!posted) return backend_error(std::move(posted.error()));

  if (canonical_product_id && matched_via) {
    auto matched = client.patch_product_match(
        account::match_product_request(client, target, *canonical_product_id, *matched_via));
    if (!matched) return backend_error(std::move(matched.error()));
  }

  // The entry counts as matched to a product whenever a product id was passed.
  mark_scan_entry_added(state, key, target, canonical_product_id.has_value());
  return target;
}

}  // namespace ambertide::app
