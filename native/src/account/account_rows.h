// The account's own rows: its devices and their identities, read with the
// client's session. The device scan and adding a device both start here.
#pragma once

#include <vector>

#include "account/backend_client.h"
#include "account/backend_records.h"
#include "util/result.h"

namespace ambertide::account {

// GET user_devices; the shared answer check with "loading your devices".
util::Result<std::vector<RemoteDevice>> fetch_account_devices(BackendClient& client);
// GET device_identities; the shared answer check with "loading device identities".
util::Result<std::vector<RemoteIdentity>> fetch_device_identities(BackendClient& client);

}  // namespace ambertide::account
