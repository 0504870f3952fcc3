// The Devices view's commands through the headless host against the account
// on the fake backend: the scan with its add states and product suggestion,
// the catalog search, adding a device with its product and ignoring one.
#include <gtest/gtest.h>

#include "account_fixture.h"

namespace ambertide::e2e {
namespace {

using DeviceCommands = AccountEndToEnd;

// Signed out, the scan still lists the local devices but flags `signed_out`, and the catalog
// search fails with SIGNED_OUT; the empty request log shows that neither command reached the
// backend.
TEST_F(DeviceCommands, SignedOutTheScanIsLocalAndTheCatalogRefuses) {
  const auto local = scan();
  EXPECT_EQ(local.value("signed_out", false), true);
  EXPECT_EQ(device(local, webcam_key).value("state", ""), "not_added");
  EXPECT_EQ(host.call("suggest_products", {{"query", "brio"}}).error(), "SIGNED_OUT");
  EXPECT_TRUE(backend.requests().empty());
}

TEST_F(DeviceCommands, ScanSuggestAddAndIgnoreAgainstTheAccount) {
  // Signing in answers with the account's email and `connected: true`; every later command here
  // runs as that account.
  EXPECT_EQ(sign_in(), (util::Json{{"email", email}, {"connected", true}}));

  const auto first = scan();
  EXPECT_EQ(first.value("signed_out", true), false);
  const auto webcam = device(first, webcam_key);
  EXPECT_EQ(webcam.value("state", ""), "not_added");
  // The webcam's suggestion comes with `authority` set to authoritative, which is why the add
  // below passes `matchedVia` auto_authoritative.
  EXPECT_EQ(webcam.value("suggestion", util::Json()), (util::Json{{"product_id", "p-cam"},
                                                                  {"name", "BRIO"},
                                                                  {"manufacturer_name", "Logitech"},
                                                                  {"authority", "authoritative"}}));
  EXPECT_EQ(device(first, headset_key).value("state", ""), "not_added");

  const auto found = host.call("suggest_products", {{"query", "brio"}, {"category", "webcam"}});
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u) << found->dump();
  EXPECT_EQ((*found)[0].value("id", ""), "p-cam");

  // The key is taken from the scan's own entry, so the add uses the form the scan reports; on
  // success the answer is the new device's id as a string.
  const auto added = host.call("add_device", {{"key", webcam.value("key", "")},
                                              {"canonicalProductId", "p-cam"},
                                              {"matchedVia", "auto_authoritative"}});
  ASSERT_TRUE(added) << added.error();
  ASSERT_TRUE(added->is_string()) << added->dump();
  const std::string device_id = added->get<std::string>();

  // The backend's stored rows are checked directly: the row with the returned id must belong to
  // the signed-in user ("u-1") and keep the product and match source sent.
  const auto tables = backend.tables();
  bool stored = false;
  for (const auto& row : tables.user_devices) {
    if (row.value("id", "") != device_id) continue;
    stored = true;
    EXPECT_EQ(row.value("user_id", ""), "u-1");
    EXPECT_EQ(row.value("canonical_product_id", ""), "p-cam");
    EXPECT_EQ(row.value("matched_via", ""), "auto_authoritative");
  }
  EXPECT_TRUE(stored) << tables.user_devices.dump();
  // At least one identity row must point at the new device; the bool comparison adds 1 per
  // matching row.
  std::size_t identities = 0;
  for (const auto& row : tables.device_identities)
    identities += row.value("user_device_id", "") == device_id;
  EXPECT_GT(identities, 0u);

  ASSERT_TRUE(host.call("set_ignored", {{"key", headset_key}, {"ignored", true}}));

  // After the add, the webcam is reported as added_matched and linked to the returned id, and the
  // headset as ignored.
  const auto second = scan();
  EXPECT_EQ(device(second, webcam_key).value("state", ""), "added_matched");
  EXPECT_EQ(device(second, webcam_key).value("linked_device_id", ""), device_id);
  EXPECT_EQ(device(second, headset_key).value("state", ""), "ignored");

  ASSERT_TRUE(host.call("set_ignored", {{"key", headset_key}, {"ignored", false}}));
  // Clearing the ignore brings the headset back to not_added, so ignoring can be undone.
  EXPECT_EQ(device(scan(), headset_key).value("state", ""), "not_added");

  // Every request to the tables went out with the key and the signed-in token.
  ASSERT_FALSE(backend.requests().empty());
  // Each request must carry the built-in publishable key as `apikey` and the session's access
  // token as a Bearer token; `target` names the failing request.
  for (const auto& request : backend.requests()) {
    EXPECT_EQ(request.header("apikey"), account::built_in_service_config().publishable_key)
        << request.target;
    EXPECT_EQ(request.header("Authorization"), "Bearer " + access_token()) << request.target;
  }
}

// A key with no connected device is refused with a user-facing message, and the unchanged request
// count shows the refusal comes before any backend call.
TEST_F(DeviceCommands, ADeviceNoLongerConnectedIsNotAdded) {
  sign_in();
  const auto before = backend.requests().size();
  EXPECT_EQ(host.call("add_device", {{"key", "FFFF:0000"}}).error(),
            "That device is no longer connected.");
  EXPECT_EQ(backend.requests().size(), before);
}

}  // namespace
}  // namespace ambertide::e2e
