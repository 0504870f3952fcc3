/*
 * Tests how a device interface path is parsed into an instance id, a bus kind and a model
 * identity, and how an observed device is matched against scanned devices. Each test builds
 * LocalDevice entries and indexes them with build_association_index under a fixed salt. It then
 * calls observed_device_key or associate_device. The checks cover the coalescing key, the matched
 * key, the name and category, the number of candidates and the Association level.
 */
#include "discovery/association.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/identity.h"
#include "discovery/interface_path.h"

namespace ambertide::discovery {
namespace {

using store::Association;

// The scanned devices and the association index in this file are both built with this salt.
constexpr char salt[] = "user-1";
constexpr char receiver_path[] =
    "\\\\?\\USB#VID_046D&PID_C52B#5&2a3b&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
constexpr char monitor_path[] =
    "\\\\?\\DISPLAY#DEL41A8#5&1a2b&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// Builds a scanned device whose key and hardware key are the same vid:pid text. Each given
// instance id is stored only as its salted hash, the form the index compares.
LocalDevice usb_device(std::string key, std::string product,
                       std::vector<std::string> instance_ids = {}) {
  LocalDevice d;
  d.key = key;
  d.hardware_key = key;
  d.identity_kind = std::string(id_kind::usb_vid_pid);
  d.product_name = std::move(product);
  d.category = "receiver";
  for (const auto& id : instance_ids) d.instance_hashes.push_back(hash_instance_id(id, salt));
  return d;
}

// Checks the short hash at the end of a coalescing key: exactly 12 lower-case hexadecimal
// characters.
bool is_hex12(std::string_view text) {
  return text.size() == 12 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(InterfacePath, UsbPathGivesTheInstanceIdAndIds) {
  const auto device = parse_interface_path(receiver_path);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->instance_id, "USB\\VID_046D&PID_C52B\\5&2A3B&0&1");
  EXPECT_EQ(device->bus, BusKind::usb);
  EXPECT_EQ(device->vid, "046D");
  EXPECT_EQ(device->pid, "C52B");
  EXPECT_FALSE(device->display_maker);
  // For a USB device the model identity pairs its kind with VID and PID joined by a colon.
  EXPECT_EQ(model_identity(*device), (ModelIdentity{"usb_vid_pid", "046D:C52B"}));
}

TEST(InterfacePath, MonitorPathGivesMakerAndProduct) {
  const auto device = parse_interface_path(monitor_path);
  ASSERT_TRUE(device);
  EXPECT_EQ(device->bus, BusKind::display);
  EXPECT_EQ(device->display_maker, "DEL");
  EXPECT_EQ(device->display_product, "41A8");
  EXPECT_EQ(model_identity(*device), (ModelIdentity{"pnp_hardware_id", "MONITOR\\DEL41A8"}));

  // An empty index gives no match, so the key is display: plus a 12-character hash; substr(8)
  // skips the eight characters of "display:".
  const auto result = observed_device_key(new_association_index(salt), *device);
  ASSERT_TRUE(result.coalescing_key.starts_with("display:"));
  EXPECT_TRUE(is_hex12(result.coalescing_key.substr(8))) << result.coalescing_key;
}

TEST(InterfacePath, AudioEndpointKeepsTheGuidInsideTheId) {
  const auto device = parse_interface_path(
      "\\\\?\\SWD#MMDEVAPI#{0.0.0.00000000}.{b3f8fa53-0004-438e-9003-51a46e139bfc}"
      "#{e6327cad-dcec-4949-ae8a-991e976a79d2}");
  ASSERT_TRUE(device);
  // The braces that belong to the id are kept and upper-cased; only the last #{...} is cut off.
  EXPECT_EQ(device->instance_id,
            "SWD\\MMDEVAPI\\{0.0.0.00000000}.{B3F8FA53-0004-438E-9003-51A46E139BFC}");
  EXPECT_EQ(device->bus, BusKind::audio_endpoint);
  const auto result = observed_device_key(new_association_index(salt), *device);
  // Audio endpoints get a node: key rather than one built from a vendor and product.
  EXPECT_TRUE(result.coalescing_key.starts_with("node:"));
}

TEST(InterfacePath, RejectsPathsWithoutPrefixOrId) {
  for (const char* path :
       {"USB#VID_046D&PID_C52B#1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
        "\\\\?\\#{a5dcbf10-6530-11d2-901f-00c04fb951ed}", "\\\\?\\USBROOT", "\\\\?\\", ""}) {
    EXPECT_FALSE(parse_interface_path(path)) << path;
  }
  // The second prefix form and a path without a class GUID are both read.
  const auto dotted = parse_interface_path("\\\\.\\usb#vid_1234&pid_abcd#7");
  ASSERT_TRUE(dotted);
  EXPECT_EQ(dotted->instance_id, "USB\\VID_1234&PID_ABCD\\7");
}

TEST(InterfacePath, BluetoothLeHidHasNoVendorId) {
  const auto device = parse_interface_path(
      "\\\\?\\HID#{00001812-0000-1000-8000-00805f9b34fb}_Dev_VID&02046d_PID&b35b_REV&0007_"
      "f1e2d3c4b5a6#a&1b2c3d4e&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->bus, BusKind::hid);
  // The VID& inside this Bluetooth LE id is not read as a vendor id, so there is no model identity
  // and the key falls back to node:.
  EXPECT_FALSE(device->vid);
  EXPECT_FALSE(model_identity(*device));
  EXPECT_TRUE(observed_device_key(new_association_index(salt), *device)
                  .coalescing_key.starts_with("node:"));
}

TEST(InterfacePath, GenericMonitorIdHasNoModelAndMatchesOnlyExactly) {
  const auto device = parse_interface_path(
      "\\\\?\\DISPLAY#Default_Monitor#4&2f3e&0&UID0#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->bus, BusKind::display);
  // Default_Monitor carries no maker code, so no model identity can be formed.
  EXPECT_FALSE(device->display_maker);
  EXPECT_FALSE(model_identity(*device));

  LocalDevice monitor = usb_device("MONITOR\\DEL41A8#0123456789ab", "Dell U2720Q");
  monitor.identity_kind = std::string(id_kind::pnp_hardware_id);
  monitor.hardware_key = "MONITOR\\DEL41A8";
  std::vector<LocalDevice> scan = {monitor};
  // With no model to compare and no shared instance hash, the scanned monitor is not associated.
  EXPECT_EQ(observed_device_key(build_association_index(scan, salt), *device).association,
            Association::none);
  // Giving the scanned monitor the hash of the parsed, upper-cased instance id makes an exact
  // match possible even without a model.
  scan[0].instance_hashes = {hash_instance_id("DISPLAY\\Default_Monitor\\4&2F3E&0&UID0", salt)};
  const auto exact = observed_device_key(build_association_index(scan, salt), *device);
  EXPECT_EQ(exact.association, Association::exact);
  EXPECT_TRUE(exact.coalescing_key.starts_with("display:"));
}

TEST(BusKind, FirstSegmentDecides) {
  // Only the first backslash-separated segment decides, ignoring case; USBX is not usb, and SWD
  // counts as software unless its second segment is MMDEVAPI.
  const std::vector<std::pair<const char*, BusKind>> cases = {
      {"usb\\x", BusKind::usb},           {"HID\\x", BusKind::hid},
      {"BTHLE\\x", BusKind::bluetooth},   {"BTHLEDEVICE\\x", BusKind::bluetooth},
      {"BTHENUM\\x", BusKind::bluetooth}, {"USBSTOR\\x", BusKind::storage},
      {"SCSI\\x", BusKind::storage},      {"SWD\\PRINTENUM\\x", BusKind::software},
      {"ROOT\\x", BusKind::software},     {"swd\\mmdevapi\\x", BusKind::audio_endpoint},
      {"PCI\\x", BusKind::other},         {"USBX\\x", BusKind::other},
  };
  for (const auto& [id, bus] : cases) EXPECT_EQ(bus_kind_of(id), bus) << id;
}

TEST(Association, ExactMatchIgnoresTheCaseTheScanRead) {
  // The scan holds the instance id in lower case, while the parsed path gives it upper-cased; the
  // match is still exact.
  const std::vector<LocalDevice> scan = {
      usb_device("046D:C52B", "Unifying Receiver", {"usb\\vid_046d&pid_c52b\\5&2a3b&0&1"})};
  const auto result = observed_device_key(build_association_index(scan, salt),
                                          *parse_interface_path(receiver_path));
  // An exact match reports usb: plus the model as coalescing key, along with the matched device's
  // key, product, category, one candidate and Association::exact.
  EXPECT_EQ(result, (AssociationResult{"usb:046D:C52B", "046D:C52B", "Unifying Receiver",
                                       "receiver", 1, Association::exact}));
}

TEST(Association, SerialHashesMatchAndTheLaterDeviceWinsADuplicateHash) {
  // The same hash h1 is a serial hash on A and an instance hash on B; B comes later in the scan
  // and owns h1 in the index.
  std::vector<LocalDevice> scan = {usb_device("A", "First"), usb_device("B", "Second")};
  scan[0].serial_hashes = {"h1"};
  scan[1].instance_hashes = {"h1"};
  const auto index = build_association_index(scan, salt);
  // The arguments are the hash to look up, an optional model and the fallback key "k".
  EXPECT_EQ(associate_device(index, "h1", std::nullopt, "k").matched_key, "B");
}

TEST(Association, ModelMatchNamesTheKeyOnlyForASingleCandidate) {
  // The model is written in lower case but still finds devices keyed 046D:C52B.
  const ModelIdentity model{"usb_vid_pid", "046d:c52b"};
  const std::vector<LocalDevice> two = {usb_device("046D:C52B", "Receiver one"),
                                        usb_device("046D:C52B", "Receiver two")};
  // With two candidates for the model, matched_key stays empty and the fallback "k" is the
  // coalescing key. The name and category come from the first candidate, and the count is 2.
  const auto both = associate_device(build_association_index(two, salt), "nohash", model, "k");
  EXPECT_EQ(both, (AssociationResult{"k", std::nullopt, "Receiver one", "receiver", 2,
                                     Association::model}));

  const std::vector<LocalDevice> one = {two[1]};
  // With a single candidate, its key is also reported as matched_key.
  const auto single = associate_device(build_association_index(one, salt), "nohash", model, "k");
  EXPECT_EQ(single, (AssociationResult{"k", "046D:C52B", "Receiver two", "receiver", 1,
                                       Association::model}));
}

TEST(Association, EmptyIndexAssociatesNothing) {
  // Without devices, the key is still derived from the path, every optional field is empty and the
  // count is 0.
  const auto result =
      observed_device_key(build_association_index({}, salt), *parse_interface_path(receiver_path));
  EXPECT_EQ(result, (AssociationResult{"usb:046D:C52B", std::nullopt, std::nullopt, std::nullopt, 0,
                                       Association::none}));
}

}  // namespace
}  // namespace ambertide::discovery
