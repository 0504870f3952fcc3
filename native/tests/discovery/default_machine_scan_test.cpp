// The whole scan of the computer the Linux build simulates when AMBERTIDE_MACHINE is unset.
#include "support/linux_only.h"

#ifdef _WIN32
AMBERTIDE_SKIPPED_ON_WINDOWS(DefaultMachine)
#else

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "discovery/device_scan.h"
#include "discovery/identity.h"
#include "support/temp_dir.h"

namespace ambertide::discovery {
namespace {

constexpr std::string_view salt = "user-1";

// Hashes each id with the file's salt, in the order given, as the scan stores instance hashes.
std::vector<std::string> hashes(std::initializer_list<std::string_view> ids) {
  std::vector<std::string> out;
  for (const auto id : ids) out.push_back(hash_identifier(salt, id));
  return out;
}

// Expected record for a USB group. The key has the form VVVV:PPPP, so substr(0, 4) is the vid and
// substr(5) is the pid after the colon. node_count is the number of ids passed.
LocalDevice usb(std::string key, std::optional<std::string> vendor,
                std::optional<std::string> product, std::string category, bool stable,
                std::initializer_list<std::string_view> ids) {
  LocalDevice d;
  d.key = key;
  d.hardware_key = key;
  d.identity_kind = "usb_vid_pid";
  d.vid = key.substr(0, 4);
  d.pid = key.substr(5);
  d.vendor_name = std::move(vendor);
  d.product_name = std::move(product);
  d.category = std::move(category);
  d.connection = "usb";
  d.node_count = ids.size();
  d.stable_identity = stable;
  d.instance_hashes = hashes(ids);
  return d;
}

// Expected record for a monitor. The serial hash is made from EDID-SERIAL: followed by maker,
// product, a colon and the serial. The key is the hardware key, # and the short hash of the serial
// hash, or of the instance hash when there is no serial. Only a serial makes the identity stable.
LocalDevice display(std::string maker, std::string product, std::string vendor,
                    std::string product_name, std::string connection, std::string detail,
                    std::string_view instance_id, std::optional<std::string> serial) {
  LocalDevice d;
  d.hardware_key = "MONITOR\\" + maker + product;
  d.identity_kind = "pnp_hardware_id";
  d.vid = maker;
  d.pid = product;
  d.vendor_name = std::move(vendor);
  d.product_name = std::move(product_name);
  d.category = "monitor";
  d.connection = std::move(connection);
  d.detail = std::move(detail);
  d.node_count = 1;
  d.instance_hashes = hashes({instance_id});
  if (serial)
    d.serial_hashes = {hash_identifier(salt, "EDID-SERIAL:" + maker + product + ":" + *serial)};
  d.stable_identity = serial.has_value();
  d.key = d.hardware_key + "#" + short_hash(serial ? d.serial_hashes[0] : d.instance_hashes[0]);
  return d;
}

class DefaultMachine : public ::testing::Test {
 protected:
  // The default machine is scanned only while AMBERTIDE_MACHINE is unset, so any inherited value
  // is saved and then removed before each test.
  void SetUp() override {
    if (const char* value = std::getenv("AMBERTIDE_MACHINE")) saved_ = value;
    unsetenv("AMBERTIDE_MACHINE");
  }
  // Puts the variable back as it was found, because DescriptionFileReplacesIt sets it.
  void TearDown() override {
    if (saved_)
      setenv("AMBERTIDE_MACHINE", saved_->c_str(), 1);
    else
      unsetenv("AMBERTIDE_MACHINE");
  }

  // Uses the system device tree and display configuration, which on this build describe the
  // simulated machine.
  static util::Result<std::vector<LocalDevice>> scan(std::ostream& log) {
    auto tree = platform::make_system_device_tree();
    auto config = platform::make_system_display_config();
    return scan_local_devices(*tree, *config, salt, log);
  }

 private:
  // Empty when the variable was not set before the test.
  std::optional<std::string> saved_;
};

TEST_F(DefaultMachine, ScansToTheExpectedGroups) {
  std::ostringstream log;
  const auto devices = scan(log);
  ASSERT_TRUE(devices) << devices.error();
  // An empty log means no part of the default scan was skipped.
  EXPECT_EQ(log.str(), "");

  // USB groups come first and monitors after them. Nodes sharing a vid:pid, including their
  // interface and HID nodes, form one group with one instance hash each.
  const std::vector<LocalDevice> expected = {
      usb("046D:085E", "Logitech", "Logitech BRIO", "webcam", true,
          {"USB\\VID_046D&PID_085E\\8C2A1B3D", "USB\\VID_046D&PID_085E&MI_00\\6&3B2A1C0D&0&0000",
           "USB\\VID_046D&PID_085E&MI_02\\6&3B2A1C0D&0&0002"}),
      usb("046D:C52B", "Logitech", "USB Receiver", "mouse", false,
          {"USB\\VID_046D&PID_C52B\\5&2A3B4C5D&0&1",
           "HID\\VID_046D&PID_C52B&MI_00\\7&1B2C3D4E&0&0000",
           "HID\\VID_046D&PID_C52B&MI_01&COL01\\7&2C3D4E5F&0&0000"}),
      usb("1038:12AD", "SteelSeries", "SteelSeries Arctis 7", "headset", false,
          {"USB\\VID_1038&PID_12AD\\6&1F2E3D4C&0&3",
           "USB\\VID_1038&PID_12AD&MI_00\\7&9A8B7C6D&0&0000",
           "HID\\VID_1038&PID_12AD&MI_05\\8&1A2B3C4D&0&0000"}),
      usb("05E3:0610", "Genesys Logic", "USB2.1 Hub", "dock_hub", false,
          {"USB\\VID_05E3&PID_0610\\5&1C2D3E4F&0&2"}),
      usb("0781:5581", "SanDisk", "SanDisk 3.2Gen1", "dock_hub", true,
          {"USB\\VID_0781&PID_5581\\4C530001230528110463"}),
      usb("8087:0026", "Intel", "Intel(R) Wireless Bluetooth(R)", "network_adapter", false,
          {"USB\\VID_8087&PID_0026\\5&1C2D3E4F&0&10"}),
      // The panel has no EDID name, a generic device name and no path name.
      display("BOE", "0A81", "BOE", "BOE 0A81", "internal", "Built-in display",
              "DISPLAY\\BOE0A81\\4&2F3E1A0B&0&UID8388688", std::nullopt),
      display("DEL", "41A8", "Dell", "DELL U2720Q", "display_cable", "DisplayPort",
              "DISPLAY\\DEL41A8\\5&1A2B3C4D&0&UID4352", "8RZ3K53"),
  };
  // The sizes are checked first so that the loop never indexes past the end of the result.
  ASSERT_EQ(devices->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ((*devices)[i], expected[i]) << expected[i].key;
}

// A description file named by the variable replaces the whole default machine: its single node
// gives a single group.
TEST_F(DefaultMachine, DescriptionFileReplacesIt) {
  test::TempDir dir;
  std::ofstream(dir / "machine.json")
      << R"({"nodes": [{"instance_id": "USB\\VID_05E3&PID_0610\\1", "class": "USB"}]})";
  setenv("AMBERTIDE_MACHINE", (dir / "machine.json").c_str(), 1);
  std::ostringstream log;
  const auto devices = scan(log);
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 1u);
  EXPECT_EQ((*devices)[0].key, "05E3:0610");

  setenv("AMBERTIDE_MACHINE", (dir / "absent.json").c_str(), 1);
  // A missing file fails the scan with the enumeration error prefix, followed by the reason and
  // the path.
  EXPECT_EQ(scan(log).error(),
            "SetupDiGetClassDevs failed: could not read the machine description " +
                (dir / "absent.json").string());
}

}  // namespace
}  // namespace ambertide::discovery

#endif  // _WIN32
