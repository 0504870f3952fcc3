/*
 * Wrappers that build the list request for the account's devices or identities and pass it to the
 * client's shared row fetch, with that action's error text.
 */
#include "account/account_rows.h"

#include "account/backend_requests.h"

namespace ambertide::account {

util::Result<std::vector<RemoteDevice>> fetch_account_devices(BackendClient& client) {
  return client.fetch_rows<RemoteDevice>(list_devices_request(client), action::loading_devices);
}

util::Result<std::vector<RemoteIdentity>> fetch_device_identities(BackendClient& client) {
  return client.fetch_rows<RemoteIdentity>(list_identities_request(client),
                                           action::loading_identities);
}

}  // namespace ambertide::account
