// The real enumeration of the computer the tests run on (Wine in CI): it must
// succeed and give well-formed records, whatever devices are present.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "discovery/device_scan.h"
#include "discovery/display_paths.h"
#include "discovery/monitors.h"
#include "discovery/present_devices.h"

namespace ambertide::discovery {
namespace {

// True only for exactly 64 lowercase hex digits, the form every instance and serial hash must
// have; uppercase digits fail.
bool is_hash(const std::string& text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Each enumeration must succeed on its own. Every present-device record must have a non-empty id
// and a four-character vid and pid, matching what parsing an instance id yields.
TEST(SystemScan, EnumerationsSucceed) {
  auto tree = platform::make_system_device_tree();
  auto config = platform::make_system_display_config();

  const auto present = enumerate_present_devices(*tree);
  ASSERT_TRUE(present) << present.error();
  for (const auto& node : *present) {
    EXPECT_FALSE(node.instance_id.empty());
    EXPECT_EQ(node.vid.size(), 4u) << node.instance_id;
    EXPECT_EQ(node.pid.size(), 4u) << node.instance_id;
  }

  const auto monitors = enumerate_monitors(*tree);
  ASSERT_TRUE(monitors) << monitors.error();
  for (const auto& monitor : *monitors) EXPECT_FALSE(monitor.instance_id.empty());

  const auto paths = query_active_display_paths(*config);
  ASSERT_TRUE(paths) << paths.error();
  for (const auto& path : *paths) EXPECT_FALSE(path.device_path.empty());
}

TEST(SystemScan, RecordsAreWellFormed) {
  auto tree = platform::make_system_device_tree();
  auto config = platform::make_system_display_config();
  std::ostringstream log;
  // "user-1" is the salt the scan hashes identifiers with. The log must stay empty, so a working
  // scan writes no warnings.
  const auto devices = scan_local_devices(*tree, *config, "user-1", log);
  ASSERT_TRUE(devices) << devices.error();
  EXPECT_EQ(log.str(), "");

  const std::set<std::string> categories = {
      "keyboard",        "mouse",   "webcam",  "microphone", "headset",          "dock_hub",
      "network_adapter", "monitor", "printer", "gpu",        "external_storage", "other"};
  const std::set<std::string> connections = {"usb", "bluetooth", "internal", "display_cable"};
  bool seen_monitor = false;
  // identity_kind marks monitors. Once one monitor has been seen, every later record must also be
  // a monitor, so USB groups may not follow.
  for (const auto& d : *devices) {
    const bool monitor = d.identity_kind == "pnp_hardware_id";
    EXPECT_TRUE(!seen_monitor || monitor) << "USB groups come before monitors: " << d.key;
    seen_monitor = seen_monitor || monitor;
    EXPECT_TRUE(categories.contains(d.category)) << d.key;
    EXPECT_TRUE(connections.contains(d.connection)) << d.key;
    EXPECT_GE(d.node_count, 1u) << d.key;
    // There is one instance hash per node, and serial hashes may be absent but must share the same
    // 64-hex form.
    EXPECT_EQ(d.instance_hashes.size(), d.node_count) << d.key;
    EXPECT_TRUE(std::all_of(d.instance_hashes.begin(), d.instance_hashes.end(), is_hash)) << d.key;
    EXPECT_TRUE(std::all_of(d.serial_hashes.begin(), d.serial_hashes.end(), is_hash)) << d.key;
    if (monitor) {
      EXPECT_EQ(d.hardware_key, "MONITOR\\" + d.vid + d.pid);
      EXPECT_EQ(d.key.substr(0, d.hardware_key.size() + 1), d.hardware_key + "#");
      // The key is the hardware key, a '#', then twelve more characters, for a length of
      // hardware_key.size() + 13.
      EXPECT_EQ(d.key.size(), d.hardware_key.size() + 13);
      EXPECT_EQ(d.category, "monitor");
    } else {
      // Every record that is not a monitor is a USB group whose key and hardware key are both
      // "vid:pid".
      EXPECT_EQ(d.identity_kind, "usb_vid_pid");
      EXPECT_EQ(d.key, d.vid + ":" + d.pid);
      EXPECT_EQ(d.hardware_key, d.key);
    }
  }
}

}  // namespace
}  // namespace ambertide::discovery
