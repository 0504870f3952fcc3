/*
 * Checks how present-device nodes that share one VID:PID become a LocalDevice. It covers which
 * groups are dropped as virtual or software devices, and how the product name and category are
 * picked from class names and descriptions. It also covers how the connection and stable identity
 * come from instance ids, and how usb_device_groups splits, orders and filters a flat node list. A
 * fixed salt lets expected hashes be computed with hash_identifier.
 */
#include "discovery/usb_classify.h"

#include <gtest/gtest.h>

#include "discovery/device_scan.h"
#include "discovery/identity.h"
#include "discovery/usb_vendors.h"

namespace ambertide::discovery {
namespace {

using Text = std::optional<std::string>;
// The same salt goes to classify_device, usb_device_groups and hash_identifier, so expected and
// produced hashes agree.
constexpr std::string_view salt = "user-1";

PresentDevice node(std::string id, Text class_name = std::nullopt, Text bus = std::nullopt,
                   Text friendly = std::nullopt) {
  const auto ids = parse_vid_pid(id).value_or(std::pair<std::string, std::string>{"????", "????"});
  return PresentDevice{std::move(id),         ids.first,      ids.second,
                       std::move(class_name), std::move(bus), std::move(friendly)};
}

// Keys the group by its first node's VID:PID. classify_device returns nullopt for a group it
// drops, which the exclusion test relies on.
std::optional<LocalDevice> classify(const std::vector<PresentDevice>& nodes) {
  return classify_device(nodes.front().vid + ":" + nodes.front().pid, nodes, salt);
}

// The first node's bus-reported description names the product, and a receiver with an HIDClass
// node is a mouse. The last id segment holds '&', so the identity is not stable, and no serial
// hash is produced.
TEST(ClassifyDevice, ReceiverWithTwoNodes) {
  const std::vector<PresentDevice> nodes = {
      node("USB\\VID_046D&PID_C52B\\5&2A&0&1", "USB", "USB Receiver"),
      node("HID\\VID_046D&PID_C52B&MI_00\\7&1B&0&0000", "HIDClass", std::nullopt,
           "USB Input Device")};
  const auto device = classify(nodes);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->key, "046D:C52B");
  EXPECT_EQ(device->hardware_key, "046D:C52B");
  EXPECT_EQ(device->identity_kind, "usb_vid_pid");
  EXPECT_EQ(device->vid, "046D");
  EXPECT_EQ(device->pid, "C52B");
  EXPECT_EQ(device->vendor_name, "Logitech");
  EXPECT_EQ(device->product_name, "USB Receiver");
  EXPECT_EQ(device->category, "mouse");
  EXPECT_EQ(device->connection, "usb");
  EXPECT_EQ(device->detail, std::nullopt);
  EXPECT_EQ(device->node_count, 2u);
  EXPECT_FALSE(device->stable_identity);
  EXPECT_EQ(device->instance_hashes,
            (std::vector<std::string>{hash_identifier(salt, nodes[0].instance_id),
                                      hash_identifier(salt, nodes[1].instance_id)}));
  EXPECT_TRUE(device->serial_hashes.empty());
}

TEST(ClassifyDevice, Exclusions) {
  const std::vector<std::vector<PresentDevice>> excluded = {
      {node("USB\\VID_1234&PID_5678\\1&2&0&1", "USB"),
       node("root\\VID_1234&PID_5678\\0000", "HIDClass")},
      {node("USB\\VID_1234&PID_5678\\1&2&0&1", "USB"), node("SW\\VID_1234&PID_5678\\0000")},
      {node("HID\\VID_1234&PID_5678\\1", "HIDClass", std::nullopt, "Virtual HID Device")},
      {node("HID\\VID_1234&PID_5678\\1", "HIDClass", "VirHID Bus", std::nullopt)},
      {node("USB\\VID_1234&PID_5678\\1", "USB", "vJoy - VIRTUAL Joystick")},
  };
  for (const auto& nodes : excluded)
    EXPECT_EQ(classify(nodes), std::nullopt) << nodes.back().instance_id;
  // SWD\ is not SW\, and a name merely next to the word does not count.
  EXPECT_TRUE(classify({node("SWD\\VID_1234&PID_5678\\1")}));
  EXPECT_TRUE(classify({node("USB\\VID_1234&PID_5678\\1", "USB", "Virtu al")}));
}

// One row of the rule table: a label printed on failure, the group's nodes, and the expected
// product name and category.
struct CategoryCase {
  std::string_view label;
  std::vector<PresentDevice> nodes;
  Text product_name;
  std::string_view category;
};

// The product name is the first bus-reported description in any node. Failing that, it is the
// first friendly name that is not generic, kept untrimmed. A later node's bus description beats an
// earlier friendly name, and a group of only generic names has no product name.
TEST(ClassifyDevice, ProductNameAndCategoryRules) {
  const std::string id = "USB\\VID_1234&PID_5678\\1&2&0&1";
  const std::string id2 = "HID\\VID_1234&PID_5678\\3&4&0&0000";
  // A third interface with its own collection suffix still shares the group's VID:PID.
  const std::string id3 = "HID\\VID_1234&PID_5678&COL02\\3&4&0&0001";
  // The rows fix the rule order. Name keywords come first: camera, then "microphone" or "mic"
  // followed by a space, then "podcast", then headphones, then dock. "Receiver" with an HIDClass
  // node means mouse unless the name says keyboard. "Dongle" follows a Mouse or Keyboard class.
  // Then classes decide, with Keyboard before Mouse. A DiskDrive counts as external storage only
  // for a portable SSD name, and otherwise a USB-class node gives dock_hub. "other" is the
  // fallback.
  const CategoryCase cases[] = {
      {"receiver with HIDClass, no keyboard in the name",
       {node(id, "Keyboard", "USB Receiver"), node(id2, "HIDClass"), node(id3, "Mouse")},
       "USB Receiver",
       "mouse"},
      {"unifying keyboard receiver",
       {node(id, "HIDClass", "Unifying Keyboard Receiver")},
       "Unifying Keyboard Receiver",
       "keyboard"},
      {"friendly name only, keyboard class",
       {node(id, "HIDClass", std::nullopt, "HID Keyboard Device"), node(id2, "Keyboard")},
       "HID Keyboard Device",
       "keyboard"},
      {"Keyboard sorts before Mouse",
       {node(id, "Mouse", "Gaming Device"), node(id2, "Keyboard")},
       "Gaming Device",
       "keyboard"},
      {"webcam beats the receiver rule without HIDClass",
       {node(id, "USB", "Camera Receiver")},
       "Camera Receiver",
       "webcam"},
      {"microphone", {node(id, "MEDIA", "Yeti Microphone")}, "Yeti Microphone", "microphone"},
      {"mic with a space", {node(id, "MEDIA", "USB mic pro")}, "USB mic pro", "microphone"},
      {"mic at the very end", {node(id, "MEDIA", "Studio mic")}, "Studio mic", "headset"},
      {"podcast", {node(id, "USB", "Podcast Pro")}, "Podcast Pro", "microphone"},
      {"headphone", {node(id, "USB", "Wireless Headphones")}, "Wireless Headphones", "headset"},
      {"dock", {node(id, "Net", "USB-C Dock")}, "USB-C Dock", "dock_hub"},
      {"dongle without HIDClass: Mouse class",
       {node(id, "Mouse", "Nano Dongle")},
       "Nano Dongle",
       "mouse"},
      {"dongle without HIDClass: Keyboard class",
       {node(id, "Keyboard", "Nano Dongle")},
       "Nano Dongle",
       "keyboard"},
      {"dongle with neither class falls through",
       {node(id, "Net", "Wi-Fi Dongle")},
       "Wi-Fi Dongle",
       "network_adapter"},
      {"Image class", {node(id, "Image", "Gadget")}, "Gadget", "webcam"},
      {"Printer class", {node(id, "PrintQueue", "Gadget")}, "Gadget", "printer"},
      {"Display class", {node(id, "Display", "Gadget")}, "Gadget", "gpu"},
      {"Monitor class", {node(id, "Monitor", "Gadget")}, "Gadget", "monitor"},
      {"Bluetooth class",
       {node(id, "Bluetooth", std::nullopt, "Intel(R) Wireless Bluetooth(R)")},
       "Intel(R) Wireless Bluetooth(R)",
       "network_adapter"},
      {"portable SSD",
       {node(id, "DiskDrive", "Portable SSD"), node(id2, "USBDevice")},
       "Portable SSD",
       "external_storage"},
      {"flash drive with USB",
       {node(id, "DiskDrive", "Flash Drive"), node(id2, "USB")},
       "Flash Drive",
       "dock_hub"},
      {"flash drive without USB",
       {node(id, "DiskDrive", "Flash Drive"), node(id2, "USBDevice")},
       "Flash Drive",
       "other"},
      {"audio class", {node(id, "AudioEndpoint", "Gadget"), node(id2, "USB")}, "Gadget", "headset"},
      {"no name, no class", {node(id)}, std::nullopt, "other"},
      {"generic friendly names are never the product name",
       {node(id, "USB", std::nullopt, "USB Composite Device"),
        node(id2, "HIDClass", std::nullopt, "USB Input Device"),
        node(id3, "HIDClass", std::nullopt, "HID-compliant vendor-defined device")},
       std::nullopt,
       "dock_hub"},
      {"a later bus-reported description beats an earlier friendly name",
       {node(id, "USB", std::nullopt, "Streaming Thing"), node(id2, "USB", "Stream Deck")},
       "Stream Deck",
       "dock_hub"},
      {"a later usable friendly name",
       {node(id, "USB", std::nullopt, "USB Composite Device"),
        node(id2, "Keyboard", std::nullopt, "Gaming Keypad")},
       "Gaming Keypad",
       "keyboard"},
      {"kept as read", {node(id, "USB", "  Logi Hub  ")}, "  Logi Hub  ", "dock_hub"},
  };
  for (const auto& c : cases) {
    const auto device = classify(c.nodes);
    ASSERT_TRUE(device) << c.label;
    EXPECT_EQ(device->product_name, c.product_name) << c.label;
    EXPECT_EQ(device->category, c.category) << c.label;
  }
}

// Only the first node's id counts. A BTHLE or BTHENUM prefix in any case, or BTHENUM anywhere in
// the id, gives bluetooth. An HID or USB prefix gives usb, and anything else gives internal; the
// trailing USB node never changes this.
TEST(ClassifyDevice, ConnectionFromTheFirstNode) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"BTHLE\\VID_1234&PID_5678\\1", "bluetooth"},
      {"bthenum\\VID_1234&PID_5678\\1", "bluetooth"},
      {"HID\\{00001124}_VID_1234&PID_5678_BTHENUM\\1", "bluetooth"},
      {"HID\\VID_1234&PID_5678\\1", "usb"},
      {"usb\\VID_1234&PID_5678\\1", "usb"},
      {"ACPI\\VID_1234&PID_5678\\1", "internal"},
  };
  for (const auto& [id, connection] : cases) {
    EXPECT_EQ(classify({node(id), node("USB\\VID_1234&PID_5678\\2")})->connection, connection)
        << id;
  }
}

// For vendor 048D and these product ids, special_device_name replaces the product name and the
// connection becomes internal. The vendor still comes from usb_vendor_name. The lookup ignores the
// vid's case but needs the pid to match exactly.
TEST(ClassifyDevice, MotherboardLightingController) {
  for (const std::string pid : {"5702", "8297", "8688"}) {
    const auto device =
        classify({node("HID\\VID_048D&PID_" + pid + "\\1", "HIDClass", "ITE Device(8595)")});
    ASSERT_TRUE(device);
    EXPECT_EQ(device->product_name, "Motherboard RGB lighting controller");
    EXPECT_EQ(device->connection, "internal");
    EXPECT_EQ(device->vendor_name, "ITE Tech");
    EXPECT_EQ(device->category, "other");  // from its classes, not from the special name
  }
  EXPECT_EQ(special_device_name("048d", "5702"), "Motherboard RGB lighting controller");
  EXPECT_EQ(special_device_name("048D", "5703"), std::nullopt);
  EXPECT_EQ(special_device_name("048D", "57020"), std::nullopt);
}

// The first node's last segment "1&2" is not serial-like, so the result follows the second node.
// Only the 20-character run of letters and digits qualifies. '&' or '-' in the segment, an empty
// segment, or three characters all fail, and an id without a backslash is judged as a whole.
TEST(ClassifyDevice, StableIdentityNeedsASerialLikeLastSegment) {
  const std::pair<std::string, bool> cases[] = {
      {"USB\\VID_1234&PID_5678\\6&1A2B3C4D&0&2", false},
      {"USB\\VID_1234&PID_5678\\4C530001230528110463", true},
      {"USB\\VID_1234&PID_5678\\ABC", false},
      {"USB\\VID_1234&PID_5678\\AB-CD", false},
      {"USB\\VID_1234&PID_5678\\", false},
      {"VID_1234PID_5678", false},  // no backslash: the whole id, which holds '_'
  };
  for (const auto& [id, stable] : cases) {
    EXPECT_EQ(classify({node("USB\\VID_1234&PID_5678\\1&2"), node(id)})->stable_identity, stable)
        << id;
  }
}

// Hex vendor ids match regardless of case but must be exactly four characters, so "046D0" is
// unknown.
TEST(UsbVendorName, Cases) {
  EXPECT_EQ(usb_vendor_name("046d"), "Logitech");
  EXPECT_EQ(usb_vendor_name("8086"), "Intel");
  EXPECT_EQ(usb_vendor_name("8087"), "Intel");
  EXPECT_EQ(usb_vendor_name("1bcf"), "Sunplus");
  EXPECT_EQ(usb_vendor_name("FFFF"), std::nullopt);
  EXPECT_EQ(usb_vendor_name("046D0"), std::nullopt);
}

// Nodes are grouped by VID:PID and any group holding a ROOT node is dropped, while vid 0000 is
// kept. Groups are ordered by node count descending, then by key ascending, so "0000" precedes
// "CCCC".
TEST(UsbDeviceGroups, GroupsSortsAndDrops) {
  const std::vector<PresentDevice> nodes = {
      node("USB\\VID_BBBB&PID_0001\\1", "USB", "B"), node("USB\\VID_AAAA&PID_0001\\1", "USB", "A"),
      node("USB\\VID_CCCC&PID_0001\\1", "USB", "C"), node("HID\\VID_BBBB&PID_0001\\2", "HIDClass"),
      node("HID\\VID_AAAA&PID_0001\\2", "HIDClass"), node("HID\\VID_BBBB&PID_0001\\3", "HIDClass"),
      node("HID\\VID_AAAA&PID_0001\\3", "HIDClass"), node("ROOT\\VID_DDDD&PID_0001\\0", "HIDClass"),
      node("USB\\VID_0000&PID_0001\\1", "USB", "Z"), node("USB\\VID_EEEE&PID_0001\\1", "USB", "E"),
      node("HID\\VID_EEEE&PID_0001\\2", "HIDClass"),
  };
  const auto devices = usb_device_groups(nodes, salt);
  std::vector<std::string> keys;
  // Each entry joins the key and the node count, so a single comparison checks both the order and
  // the group sizes.
  for (const auto& d : devices) keys.push_back(d.key + "/" + std::to_string(d.node_count));
  EXPECT_EQ(keys, (std::vector<std::string>{"AAAA:0001/3", "BBBB:0001/3", "EEEE:0001/2",
                                            "0000:0001/1", "CCCC:0001/1"}));
  // Within a group the nodes keep enumeration order.
  EXPECT_EQ(devices[1].instance_hashes.front(), hash_identifier(salt, "USB\\VID_BBBB&PID_0001\\1"));
  EXPECT_EQ(devices[1].instance_hashes.back(), hash_identifier(salt, "HID\\VID_BBBB&PID_0001\\3"));
}

}  // namespace
}  // namespace ambertide::discovery
