/*
 * Tests scan_local_devices against a fake device tree and display configuration. USB nodes become
 * groups keyed by vid:pid, and monitors are appended after them. Failing to list the nodes fails
 * the whole scan. Failing to list the monitors only writes one log line and keeps the USB groups.
 */
#include "discovery/device_scan.h"

#include <gtest/gtest.h>

#include <sstream>

#include "discovery/identity.h"
#include "edid_test_support.h"
#include "fake_platform.h"

namespace ambertide::discovery {
namespace {

using platform::DeviceProperty;
using test::FakeNode;
using test::text_property;
constexpr std::string_view salt = "user-1";

// A node of class USB with a bus-reported description as its name and no EDID.
FakeNode usb_node(std::u16string id, std::u16string name) {
  return FakeNode{std::move(id),
                  {{DeviceProperty::class_name, text_property(u"USB")},
                   {DeviceProperty::bus_reported_desc, text_property(name)}},
                  std::nullopt};
}

std::vector<std::string> keys_of(const std::vector<LocalDevice>& devices) {
  std::vector<std::string> keys;
  for (const auto& d : devices) keys.push_back(d.key);
  return keys;
}

TEST(ScanLocalDevices, DisplayFailureLeavesTheUsbGroupsAndOneLine) {
  test::FakeDeviceTree tree;
  tree.nodes = std::vector{usb_node(u"USB\\VID_05E3&PID_0610\\5&1", u"USB2.1 Hub")};
  // Only monitor enumeration fails here.
  tree.monitors = util::fail("Access is denied. (os error 5)");
  test::FakeDisplayConfig config;
  std::ostringstream log;
  const auto devices = scan_local_devices(tree, config, salt, log);
  ASSERT_TRUE(devices);
  EXPECT_EQ(keys_of(*devices), std::vector<std::string>{"05E3:0610"});
  EXPECT_EQ(log.str(),
            "display discovery skipped: SetupDiGetClassDevs(MONITOR) failed: Access is denied. (os "
            "error 5)\n");
}

TEST(ScanLocalDevices, EnumerationFailureFailsTheScan) {
  test::FakeDeviceTree tree;
  tree.nodes = util::fail("Access is denied. (os error 5)");
  test::FakeDisplayConfig config;
  std::ostringstream log;
  EXPECT_EQ(scan_local_devices(tree, config, salt, log).error(),
            "SetupDiGetClassDevs failed: Access is denied. (os error 5)");
  EXPECT_EQ(log.str(), "");
}

TEST(ScanLocalDevices, MonitorsFollowUsbGroupsAndUnreadablePathsAreEmpty) {
  test::FakeDeviceTree tree;
  // The two nodes sharing 0000:0001 become one group. Groups come sorted by key, so 0000:0001
  // precedes 05E3:0610 although it is listed later.
  tree.nodes = std::vector{usb_node(u"USB\\VID_05E3&PID_0610\\5&1", u"USB2.1 Hub"),
                           usb_node(u"USB\\VID_0000&PID_0001\\5&2", u"Thing"),
                           usb_node(u"USB\\VID_0000&PID_0001\\5&3", u"Thing")};
  const auto edid = test::EdidBlock().maker("AAA").product(1).bytes();
  tree.monitors = std::vector{FakeNode{u"DISPLAY\\AAA0001\\1", {}, test::whole(edid)}};
  test::FakeDisplayConfig config;
  // The size query fails with an error code, so no active path is known; this costs the monitor
  // its detail but is not logged.
  config.sizes = {platform::DisplayConfigSizes{87, 0, 0}};
  std::ostringstream log;
  const auto devices = scan_local_devices(tree, config, salt, log);
  ASSERT_TRUE(devices);
  ASSERT_EQ(devices->size(), 3u);
  EXPECT_EQ((*devices)[0].key, "0000:0001");
  EXPECT_EQ((*devices)[1].key, "05E3:0610");
  EXPECT_EQ((*devices)[2].hardware_key, "MONITOR\\AAA0001");
  EXPECT_EQ((*devices)[2].detail, std::nullopt);  // no path could be read
  EXPECT_EQ(log.str(), "");
}

}  // namespace
}  // namespace ambertide::discovery
