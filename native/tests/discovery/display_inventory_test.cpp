/*
 * Tests how monitor devices and active display paths become LocalDevice records. monitor_record
 * decides whether a monitor counts and reads its maker, product, EDID name and serial, preferring
 * a parsable EDID over the hardware id. merge_monitor_inventory groups records by EDID serial and
 * attaches the first matching path for connection and detail. It also picks a product name and
 * builds salted hashes and keys. A monitor without a usable serial is a group of its own.
 */
#include "discovery/display_inventory.h"

#include <gtest/gtest.h>

#include "discovery/identity.h"
#include "edid_test_support.h"

namespace ambertide::discovery {
namespace {

using test::EdidBlock;
constexpr std::string_view salt = "user-1";

// The serial goes in descriptor 1 and the name in descriptor 2, and an empty argument leaves that
// descriptor out. The checksum is fixed last so the block still parses.
std::vector<std::uint8_t> dell_edid(std::string_view serial_text,
                                    std::string_view name = "DELL U2720Q") {
  auto block = EdidBlock().maker("DEL").product(0x41A8);
  if (!serial_text.empty()) block.descriptor(1, 0xFF, serial_text);
  if (!name.empty()) block.descriptor(2, 0xFC, name);
  return block.fix_checksum().bytes();
}

// The default device name is a generic text that the naming rules pass over.
MonitorDevice monitor(std::string id, std::optional<std::vector<std::uint8_t>> edid,
                      std::optional<std::string> hardware_id = std::nullopt,
                      std::optional<std::string> name = "Generic PnP Monitor") {
  return MonitorDevice{std::move(id), std::move(hardware_id), std::move(name), std::move(edid)};
}

ActivePath path_for(std::string_view instance_id, ConnectorKind connector,
                    std::string friendly = "") {
  std::string device_path = "\\\\?\\" + std::string(instance_id);
  for (char& c : device_path) {
    if (c == '\\' && &c > device_path.data() + 3) c = '#';
  }
  return ActivePath{device_path + "#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", std::move(friendly),
                    connector};
}

TEST(DisplayInventory, MonitorWithASerial) {
  const std::string id = "DISPLAY\\DEL41A8\\5&1a2b&0&UID4352";
  const std::vector<MonitorDevice> monitors = {monitor(id, dell_edid("CN0ABC123"))};
  const auto devices = merge_monitor_inventory(monitors, {}, salt);
  ASSERT_EQ(devices.size(), 1u);
  const LocalDevice& d = devices[0];
  // The serial hash is made from EDID-SERIAL:, the maker and product, a colon and the serial text;
  // the key uses its first 12 characters.
  const std::string serial_hash = hash_identifier(salt, "EDID-SERIAL:DEL41A8:CN0ABC123");
  EXPECT_EQ(d.hardware_key, "MONITOR\\DEL41A8");
  EXPECT_EQ(d.key, "MONITOR\\DEL41A8#" + serial_hash.substr(0, 12));
  EXPECT_EQ(d.identity_kind, "pnp_hardware_id");
  EXPECT_EQ(d.vid, "DEL");
  EXPECT_EQ(d.pid, "41A8");
  EXPECT_EQ(d.vendor_name, "Dell");
  EXPECT_EQ(d.product_name, "DELL U2720Q");
  EXPECT_EQ(d.category, "monitor");
  // With no active path a monitor counts as a display cable with no detail.
  EXPECT_EQ(d.connection, "display_cable");  // no active path
  EXPECT_EQ(d.detail, std::nullopt);
  EXPECT_EQ(d.node_count, 1u);
  EXPECT_TRUE(d.stable_identity);
  EXPECT_EQ(d.instance_hashes, std::vector<std::string>{hash_identifier(salt, id)});
  EXPECT_EQ(d.serial_hashes, std::vector<std::string>{serial_hash});

  // Signed out, the same monitor has another key.
  const auto signed_out = merge_monitor_inventory(monitors, {}, signed_out_user_key());
  EXPECT_NE(signed_out[0].key, d.key);
  EXPECT_EQ(signed_out[0].hardware_key, d.hardware_key);
}

TEST(DisplayInventory, GroupsBySerial) {
  const std::vector<MonitorDevice> same_serial = {
      monitor("DISPLAY\\DEL41A8\\1", dell_edid("CN0ABC123")),
      monitor("DISPLAY\\DEL41A8\\2", dell_edid("CN0ABC123"))};
  const auto one = merge_monitor_inventory(same_serial, {}, salt);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].node_count, 2u);
  EXPECT_EQ(one[0].instance_hashes.size(), 2u);
  EXPECT_EQ(one[0].serial_hashes.size(), 1u);

  // Without a usable serial every monitor is a group of its own, keyed by its instance hash.
  const std::vector<MonitorDevice> no_serial = {monitor("DISPLAY\\DEL41A8\\1", dell_edid("0")),
                                                monitor("DISPLAY\\DEL41A8\\2", dell_edid(""))};
  const auto two = merge_monitor_inventory(no_serial, {}, salt);
  ASSERT_EQ(two.size(), 2u);
  for (const auto& d : two) {
    EXPECT_FALSE(d.stable_identity);
    EXPECT_TRUE(d.serial_hashes.empty());
    EXPECT_EQ(d.key, "MONITOR\\DEL41A8#" + d.instance_hashes.front().substr(0, 12));
  }
  // Groups are ordered by key.
  EXPECT_LT(two[0].key, two[1].key);
}

TEST(DisplayInventory, ConnectionAndDetail) {
  const std::string panel = "DISPLAY\\BOE0A81\\4&2";
  const std::string hdmi = "DISPLAY\\GSM5B7F\\5&3";
  const std::vector<MonitorDevice> monitors = {
      monitor(panel, EdidBlock().maker("BOE").product(0x0A81).bytes()),
      monitor(hdmi, EdidBlock().maker("GSM").product(0x5B7F).bytes())};
  const std::vector<ActivePath> paths = {
      path_for("display\\boe0a81\\4&2", ConnectorKind::built_in),
      path_for(hdmi, ConnectorKind::hdmi, "LG ULTRAGEAR"),
      path_for(hdmi, ConnectorKind::dvi, "second match ignored")};
  const auto devices = merge_monitor_inventory(monitors, paths, salt);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].hardware_key, "MONITOR\\BOE0A81");
  EXPECT_EQ(devices[0].connection, "internal");
  EXPECT_EQ(devices[0].detail, "Built-in display");
  // The panel has neither an EDID name nor a path name, so its name is the vendor name and the
  // product code.
  EXPECT_EQ(devices[0].product_name, "BOE 0A81");
  EXPECT_EQ(devices[1].hardware_key, "MONITOR\\GSM5B7F");
  EXPECT_EQ(devices[1].connection, "display_cable");
  EXPECT_EQ(devices[1].detail, "HDMI");
  // The path's friendly name becomes the product name when the EDID has none.
  EXPECT_EQ(devices[1].product_name, "LG ULTRAGEAR");

  // Unrecognised connectors have no name.
  const auto other = merge_monitor_inventory(
      monitors, std::vector{path_for(hdmi, ConnectorKind::unrecognised)}, salt);
  EXPECT_EQ(other[1].detail, std::nullopt);
}

TEST(DisplayInventory, LeftOut) {
  const std::string id = "DISPLAY\\DEL41A8\\1";
  struct Case {
    std::string_view label;
    MonitorDevice monitor;
    std::vector<ActivePath> paths;
  };
  // Each case is dropped by monitor_record. The reasons are a virtual connector, "virtual" in the
  // device name, hardware id or EDID name, or no readable maker and product. A hardware id must be
  // MONITOR\, three upper-case letters and four hexadecimal digits, with nothing after them.
  const Case cases[] = {
      {"virtual path",
       monitor(id, dell_edid("CN0ABC123")),
       {path_for(id, ConnectorKind::virtual_display)}},
      {"virtual name", monitor(id, dell_edid("CN0ABC123"), std::nullopt, "Virtual Display"), {}},
      {"virtual hardware id", monitor(id, std::nullopt, "MONITOR\\VIRTUAL"), {}},
      {"virtual EDID name", monitor(id, dell_edid("CN0ABC123", "VIRTUAL MON")), {}},
      {"no EDID, default monitor",
       monitor("DISPLAY\\Default_Monitor\\1", std::nullopt, "MONITOR\\Default_Monitor"),
       {}},
      {"no EDID, no hardware id", monitor(id, std::nullopt), {}},
      {"lower-case maker", monitor(id, std::nullopt, "MONITOR\\del41a8"), {}},
      {"product not hexadecimal", monitor(id, std::nullopt, "MONITOR\\DEL41G8"), {}},
      {"too long", monitor(id, std::nullopt, "MONITOR\\DEL41A80"), {}},
      {"unreadable EDID, no hardware id", monitor(id, std::vector<std::uint8_t>(127, 0)), {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitor_record(c.monitor, c.paths), std::nullopt) << c.label;
  }
}

TEST(DisplayInventory, HardwareIdFallback) {
  // A block that does not parse falls back to the hardware id, taken as it stands.
  auto bad = dell_edid("CN0ABC123");
  // Changing the first byte stops the block from parsing.
  bad[0] = 1;
  const auto record =
      monitor_record(monitor("DISPLAY\\DEL41A8\\1", bad, "  MONITOR\\DEL41a8 "), {});
  ASSERT_TRUE(record);
  EXPECT_EQ(record->maker, "DEL");
  EXPECT_EQ(record->product, "41a8");
  EXPECT_EQ(record->edid_name, std::nullopt);
  EXPECT_EQ(record->serial_text, std::nullopt);

  // The EDID wins over the hardware id; a product code is 4 upper-case digits.
  const auto parsed =
      monitor_record(monitor("DISPLAY\\ACR00A1\\1",
                             EdidBlock().maker("ACR").product(0x00A1).bytes(), "MONITOR\\XYZ1234"),
                     {});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->product, "00A1");
  EXPECT_EQ(parsed->maker, "ACR");
}

TEST(DisplayInventory, ProductNameOrder) {
  const std::string id = "DISPLAY\\DEL41A8\\1";
  struct Case {
    std::string_view label;
    MonitorDevice monitor;
    std::vector<ActivePath> paths;
    std::string expected;
  };
  // The order is a non-generic EDID name, then a trimmed non-generic path name, then the device
  // name untrimmed, then the vendor name with the product code.
  const Case cases[] = {
      {"EDID name",
       monitor(id, dell_edid("", "DELL U2720Q"), std::nullopt, "Other"),
       {path_for(id, ConnectorKind::hdmi, "Path name")},
       "DELL U2720Q"},
      {"generic EDID name, path name",
       monitor(id, dell_edid("", "Generic PnP Monitor")),
       {path_for(id, ConnectorKind::hdmi, "  DELL U2720Q ")},
       "DELL U2720Q"},
      {"generic path name, device name",
       monitor(id, dell_edid("", ""), std::nullopt, " Dell Monitor X "),
       {path_for(id, ConnectorKind::hdmi, "Generic Non-PnP Monitor")},
       " Dell Monitor X "},
      {"nothing usable",
       monitor(id, dell_edid("", "DEL")),
       {path_for(id, ConnectorKind::hdmi, "  ")},
       "Dell 41A8"},
      {"unknown maker",
       monitor("DISPLAY\\XYZ41A8\\1", std::nullopt, "MONITOR\\XYZ41A8"),
       {},
       "XYZ 41A8"},
  };
  for (const auto& c : cases) {
    const auto devices = merge_monitor_inventory(std::vector{c.monitor}, c.paths, salt);
    ASSERT_EQ(devices.size(), 1u) << c.label;
    EXPECT_EQ(devices[0].product_name, c.expected) << c.label;
  }
}

// The group takes the EDID name and the path of whichever member has them, and keeps its instance
// hashes in monitor order.
TEST(DisplayInventory, GroupTakesFirstPathAndFirstEdidName) {
  // Two monitors of one unit: the second has the EDID name and the only path.
  const std::vector<MonitorDevice> monitors = {
      monitor("DISPLAY\\DEL41A8\\1", dell_edid("CN0ABC123", "")),
      monitor("DISPLAY\\DEL41A8\\2", dell_edid("CN0ABC123", "DELL U2720Q"))};
  const auto devices = merge_monitor_inventory(
      monitors, std::vector{path_for("DISPLAY\\DEL41A8\\2", ConnectorKind::usb_c)}, salt);
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].product_name, "DELL U2720Q");
  EXPECT_EQ(devices[0].detail, "USB-C");
  EXPECT_EQ(devices[0].instance_hashes,
            (std::vector<std::string>{hash_identifier(salt, "DISPLAY\\DEL41A8\\1"),
                                      hash_identifier(salt, "DISPLAY\\DEL41A8\\2")}));
}

}  // namespace
}  // namespace ambertide::discovery
