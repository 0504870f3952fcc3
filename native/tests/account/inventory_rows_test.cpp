/*
 * Checks build_device_inventory against device and identity rows that read_rows parses from
 * backend JSON. A scanned receiver is found through a hashed instance identity, a keyboard through
 * a plain VID:PID written in other letter case, and a mouse is on the ignored list. Each scanned
 * device gets one entry, in scan order.
 */
#include "account/inventory_rows.h"

#include <gtest/gtest.h>

#include "discovery/identity.h"

namespace ambertide::account {
namespace {

TEST(AccountInventory, MergesTheRowsTheBackendAnswered) {
  // Hashing the instance id with user-1 gives the same value the identity row carries, so the
  // receiver links to d1 through value_hash.
  const std::string unit = discovery::hash_identifier("user-1", "USB\\VID_046D&PID_C52B\\1");
  discovery::LocalDevice receiver;
  receiver.key = receiver.hardware_key = "046D:C52B";
  receiver.identity_kind = "usb_vid_pid";
  receiver.instance_hashes = {unit};
  discovery::LocalDevice keyboard;
  keyboard.key = keyboard.hardware_key = "046D:C31C";
  keyboard.identity_kind = "usb_vid_pid";
  discovery::LocalDevice mouse;
  mouse.key = mouse.hardware_key = "046D:C077";
  mouse.identity_kind = "usb_vid_pid";

  // The rows omit some members, add created_at and give a null nickname; read_rows must accept all
  // of these.
  const auto devices = read_rows<RemoteDevice>(
      R"([{"id":"d1","nickname":"Receiver","status":"active","canonical_product_id":"p1"},
          {"id":"d2","nickname":null,"status":"active","created_at":"2024-01-01"}])");
  const auto identities = read_rows<RemoteIdentity>(
      R"([{"user_device_id":"d1","id_type":"windows_instance_id","value_hash":")" + unit +
      R"(","value_plain":null},
          {"user_device_id":"d2","id_type":"usb_vid_pid","value_plain":"046d:c31c"}])");
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_TRUE(identities) << identities.error();

  const std::vector scan = {receiver, keyboard, mouse};
  // The fourth argument lists keys to ignore. The receiver, whose device d1 has a product, is
  // added_matched. The keyboard, linked to d2 whose nickname is null, is possible_duplicate.
  const auto entries = build_device_inventory(scan, *devices, *identities, {"046D:C077"});
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].state, discovery::DeviceAddState::added_matched);
  EXPECT_EQ(entries[0].linked_device_id, "d1");
  EXPECT_EQ(entries[0].linked_device_name, "Receiver");
  EXPECT_EQ(entries[1].state, discovery::DeviceAddState::possible_duplicate);
  EXPECT_EQ(entries[1].linked_device_id, "d2");
  EXPECT_EQ(entries[1].linked_device_name, std::nullopt);
  EXPECT_EQ(entries[2].state, discovery::DeviceAddState::ignored);
}

}  // namespace
}  // namespace ambertide::account
