/*
 * Tests build_device_inventory, which turns each scanned LocalDevice into one ScannedDevice. It
 * copies the local fields and decides the add state from the account's devices, identity rows and
 * ignored keys. The helpers build a USB receiver and a monitor whose hashes use the same salt as
 * the account rows, so hashes match only for the same text under the same key. The case table pins
 * the precedence: ignored keys first, then unit hashes naming an existing device, then a model
 * match that only flags a possible duplicate.
 */
#include "discovery/inventory.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "discovery/identity.h"

namespace ambertide::discovery {
namespace {

constexpr char account_key[] = "user-1";

// Hashes an instance id or serial the way account rows are stored; another salt yields a hash that
// matches nothing.
std::string unit(std::string_view instance_id, std::string_view salt = account_key) {
  return hash_identifier(salt, instance_id);
}

// A receiver group with one node per instance hash.
LocalDevice receiver(std::vector<std::string> instance_hashes = {
                         unit("USB\\VID_046D&PID_C52B\\1")}) {
  LocalDevice d;
  d.key = "046D:C52B";
  d.hardware_key = "046D:C52B";
  d.identity_kind = std::string(id_kind::usb_vid_pid);
  d.category = "receiver";
  d.connection = "usb";
  // Set before the move, because instance_hashes is empty afterwards; receiver({}) gives a node
  // count of 0.
  d.node_count = instance_hashes.size();
  d.instance_hashes = std::move(instance_hashes);
  return d;
}

LocalDevice monitor() {
  LocalDevice d;
  // The key appends the short form of the serial hash to the hardware key.
  d.key = "MONITOR\\DEL41A8#" + short_hash(unit("SN123"));
  d.hardware_key = "MONITOR\\DEL41A8";
  d.identity_kind = std::string(id_kind::pnp_hardware_id);
  d.category = "monitor";
  d.connection = "display_cable";
  d.node_count = 1;
  d.instance_hashes = {unit("DISPLAY\\DEL41A8\\5&1a2b&0&UID4352")};
  d.serial_hashes = {unit("SN123")};
  return d;
}

// A row with only a hash, the form unit kinds need.
AccountIdentity hashed(std::string device, std::string_view kind, std::string hash) {
  return {std::move(device), std::string(kind), std::move(hash), std::nullopt};
}

// A row with only a plain value, the form model kinds need.
AccountIdentity plain(std::string device, std::string_view kind, std::string value) {
  return {std::move(device), std::string(kind), std::nullopt, std::move(value)};
}

// Fields are id, nickname and product. With a product, a unit match is added_matched; without one
// it is added_needs_product.
const AccountDevice matched{"d1", "Desk receiver", "p1"};
const AccountDevice needs_product{"d1", "Desk receiver", std::nullopt};
const AccountDevice nameless{"d1", std::nullopt, std::nullopt};
const AccountDevice other{"d2", "Spare receiver", std::nullopt};
const AccountDevice third{"d3", "Old receiver", "p1"};

// Hashes of the receiver's first and second nodes under the account key.
const std::string first_node = unit("USB\\VID_046D&PID_C52B\\1");
const std::string second_node = unit("USB\\VID_046D&PID_C52B\\2");

// Model matching takes plain rows whose kind equals the device's identity_kind and compares
// identity_key of both values. It passes over rows naming no device, and the first remaining row
// wins. A model match is possible_duplicate even when that device has a product.
TEST(BuildDeviceInventory, MergeCases) {
  using S = DeviceAddState;
  // Each case runs one local device against its own account data.
  struct Case {
    const char* name;
    LocalDevice device;
    std::vector<AccountDevice> devices;
    std::vector<AccountIdentity> identities;
    // Compared exactly, without case folding or trimming. An ignored key beats any unit match.
    std::set<std::string> ignored;
    DeviceAddState state;
    std::optional<std::string> linked_id;
    // linked_name is the nickname and may be empty even when linked_id is set.
    std::optional<std::string> linked_name;
  };
  // Builds a hashed windows_instance_id row.
  const auto instance = [](std::string device, std::string hash) {
    return hashed(std::move(device), id_kind::windows_instance_id, std::move(hash));
  };
  // Builds a plain usb_vid_pid row. The lower-case default still matches because both sides go
  // through identity_key.
  const auto model = [](std::string device, std::string value = "046d:c52b") {
    return plain(std::move(device), id_kind::usb_vid_pid, std::move(value));
  };
  // A unit match needs a hashed windows_instance_id or serial row. Instance hashes are tried
  // before serial hashes, and nodes in order. The first node hash with any row decides, and a
  // later row of that hash overrides an earlier one. If that row names no device, the unit lookup
  // stops without trying the next node, and model matching runs instead.
  const Case cases[] = {
      {"signed out", receiver(), {}, {}, {}, S::not_added, {}, {}},
      {"signed out, ignored", receiver(), {}, {}, {"046D:C52B"}, S::ignored, {}, {}},
      {"ignored wins over an owned unit",
       receiver(),
       {matched},
       {instance("d1", first_node)},
       {"046D:C52B"},
       S::ignored,
       {},
       {}},
      {"ignored keys compare exactly",
       receiver(),
       {matched},
       {instance("d1", first_node)},
       {"046d:c52b", "046D:C52B "},
       S::added_matched,
       "d1",
       "Desk receiver"},
      {"same unit with a product",
       receiver(),
       {matched},
       {instance("d1", first_node)},
       {},
       S::added_matched,
       "d1",
       "Desk receiver"},
      {"same unit without a product",
       receiver(),
       {needs_product},
       {instance("d1", first_node)},
       {},
       S::added_needs_product,
       "d1",
       "Desk receiver"},
      {"same unit without a nickname",
       receiver(),
       {nameless},
       {instance("d1", first_node)},
       {},
       S::added_needs_product,
       "d1",
       {}},
      {"unit of a deleted device, model known",
       receiver(),
       {other},
       {instance("gone", first_node), model("d2")},
       {},
       S::possible_duplicate,
       "d2",
       "Spare receiver"},
      {"unit of a deleted device, model unknown",
       receiver(),
       {other},
       {instance("gone", first_node)},
       {},
       S::not_added,
       {},
       {}},
      {"second node owned, first unknown",
       receiver({first_node, second_node}),
       {matched},
       {instance("d1", second_node)},
       {},
       S::added_matched,
       "d1",
       "Desk receiver"},
      {"first node of a deleted device hides the second",
       receiver({first_node, second_node}),
       {matched},
       {instance("gone", first_node), instance("d1", second_node)},
       {},
       S::not_added,
       {},
       {}},
      {"instance hashes before serial hashes",
       monitor(),
       {matched, other},
       {hashed("d2", id_kind::serial, unit("SN123")),
        instance("d1", unit("DISPLAY\\DEL41A8\\5&1a2b&0&UID4352"))},
       {},
       S::added_matched,
       "d1",
       "Desk receiver"},
      {"monitor through its serial hash",
       monitor(),
       {needs_product},
       {hashed("d1", id_kind::serial, unit("SN123"))},
       {},
       S::added_needs_product,
       "d1",
       "Desk receiver"},
      {"a later row of the same hash wins",
       receiver(),
       {matched, other},
       {instance("d1", first_node), instance("d2", first_node)},
       {},
       S::added_needs_product,
       "d2",
       "Spare receiver"},
      {"unit hash under another user key",
       receiver({unit("USB\\VID_046D&PID_C52B\\1", "other")}),
       {matched},
       {instance("d1", first_node), model("d1")},
       {},
       S::possible_duplicate,
       "d1",
       "Desk receiver"},
      {"model through identity_key on both sides",
       receiver({}),
       {other},
       {model("d2")},
       {},
       S::possible_duplicate,
       "d2",
       "Spare receiver"},
      {"monitor model",
       monitor(),
       {other},
       {plain("d2", id_kind::pnp_hardware_id, "monitor\\del41a8")},
       {},
       S::possible_duplicate,
       "d2",
       "Spare receiver"},
      {"model kind must match",
       receiver({}),
       {other},
       {plain("d2", id_kind::pnp_hardware_id, "046D:C52B")},
       {},
       S::not_added,
       {},
       {}},
      {"first identity row of the model wins",
       receiver({}),
       {third, other},
       {model("d2"), model("d3")},
       {},
       S::possible_duplicate,
       "d2",
       "Spare receiver"},
      {"model ids that are no device are passed over",
       receiver({}),
       {third},
       {model("gone"), model("d3")},
       {},
       S::possible_duplicate,
       "d3",
       "Old receiver"},
      {"reported strings are not used",
       receiver({}),
       {other},
       {plain("d2", id_kind::reported_strings, "046D:C52B")},
       {},
       S::not_added,
       {},
       {}},
      {"a unit kind with only a plain value is not used",
       receiver(),
       {matched},
       {plain("d1", id_kind::windows_instance_id, first_node)},
       {},
       S::not_added,
       {},
       {}},
      {"a model kind with only a hash is not used",
       receiver({}),
       {other},
       {hashed("d2", id_kind::usb_vid_pid, "046D:C52B")},
       {},
       S::not_added,
       {},
       {}},
      {"unknown identity kinds are not used",
       receiver(),
       {matched},
       {hashed("d1", "bluetooth_address", first_node)},
       {},
       S::not_added,
       {},
       {}},
  };
  for (const Case& c : cases) {
    // One device per call, so exactly one entry must come back.
    const auto entries =
        build_device_inventory(std::span(&c.device, 1), c.devices, c.identities, c.ignored);
    ASSERT_EQ(entries.size(), 1u) << c.name;
    const ScannedDevice& entry = entries.front();
    EXPECT_EQ(entry.state, c.state) << c.name;
    EXPECT_EQ(entry.linked_device_id, c.linked_id) << c.name;
    EXPECT_EQ(entry.linked_device_name, c.linked_name) << c.name;
    // No case here produces a suggestion.
    EXPECT_EQ(entry.suggestion, std::nullopt) << c.name;
  }
}

TEST(BuildDeviceInventory, CopiesTheLocalFieldsInScanOrder) {
  LocalDevice mouse = receiver({});
  mouse.key = "046D:C077";
  mouse.hardware_key = "046D:C077";
  mouse.vendor_name = "Logitech";
  mouse.product_name = "Mouse";
  mouse.stable_identity = true;
  LocalDevice screen = monitor();
  screen.detail = "HDMI";
  const std::vector<LocalDevice> scan = {mouse, screen, receiver()};
  // With no account data every entry is not_added; entries keep scan order and copy the local
  // fields.
  const auto entries = build_device_inventory(scan, {}, {}, {});
  ASSERT_EQ(entries.size(), 3u);
  // node_count is 0 because receiver({}) has no hashes, and stable_identity is copied through.
  EXPECT_EQ(entries[0], (ScannedDevice{"046D:C077", "Mouse", "Logitech", "receiver", "usb", 0,
                                       DeviceAddState::not_added, std::nullopt, std::nullopt, true,
                                       "046D:C077", std::nullopt, std::nullopt}));
  EXPECT_EQ(entries[1].key, screen.key);
  EXPECT_EQ(entries[1].hardware_key, "MONITOR\\DEL41A8");
  EXPECT_EQ(entries[1].detail, "HDMI");
  EXPECT_EQ(entries[1].connection, "display_cable");
  EXPECT_EQ(entries[1].node_count, 1u);
  EXPECT_EQ(entries[2].key, "046D:C52B");
}

TEST(BuildDeviceInventory, EmptyScanGivesNoRows) {
  // An empty scan yields no rows, whatever the account holds.
  EXPECT_TRUE(build_device_inventory({}, std::vector{matched}, {}, {}).empty());
}

}  // namespace
}  // namespace ambertide::discovery
