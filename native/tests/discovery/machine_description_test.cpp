/*
 * Tests the machine-description backend. It parses a JSON text into nodes, monitors and display
 * paths and serves them through the DeviceTree and DisplayConfig interfaces, in the raw buffer
 * shapes the discovery code reads. Each fixture wraps a loader, and the loader runs again at every
 * enumeration, so a changed description shows without rebuilding the tree. Parse errors name the
 * JSON path of the failing field, and a loader failure comes out through the enumeration's own
 * error text.
 */
#include "platform/machine_description.h"

#include <gtest/gtest.h>

#include <fstream>

#include "discovery/display_paths.h"
#include "discovery/monitors.h"
#include "discovery/present_devices.h"
#include "support/temp_dir.h"

namespace ambertide::platform {
namespace {

// Unknown fields such as later_key are accepted, and the EDID hex may hold spaces and newlines.
// Fields left out, like the second path's mode and refresh, come back as zero or empty.
constexpr std::string_view machine = R"json({
  "nodes": [
    {"instance_id": "USB\\VID_046D&PID_C52B\\5&2A", "class": "USB", "bus_reported_description": "USB Receiver",
     "friendly_name": null, "device_description": "USB Composite Device", "problem_code": 28,
     "hardware_ids": ["USB\\VID_046D&PID_C52B&REV_1211", "USB\\VID_046D&PID_C52B"], "later_key": true},
    {"instance_id": "HID\\VID_046D&PID_C52B\\7&1B", "friendly_name": "Caf\u00e9 Keys"}
  ],
  "monitors": [
    {"instance_id": "DISPLAY\\DEL41A8\\5&1", "hardware_ids": ["MONITOR\\DEL41A8"],
     "device_description": "Generic PnP Monitor", "edid": "00ff ffff\nffff ff00 10ac"}
  ],
  "display_paths": [
    {"monitor_device_path": "\\\\?\\DISPLAY#DEL41A8#5&1#{e6f07b5f}", "monitor_friendly_name": "DELL U2720Q",
     "output_technology": 10, "source_mode": {"width": 3840, "height": 2160, "x": -3840, "y": 0},
     "refresh": {"numerator": 59997, "denominator": 1000}},
    {"monitor_device_path": "\\\\?\\DISPLAY#BOE0A81#4&2#{e6f07b5f}", "output_technology": 2147483648}
  ],
  "event_log": []
})json";

// The loader holds only the view, so the text must outlive it; the constexpr text does.
MachineLoader fixed(std::string_view text) {
  return [text] { return parse_machine_description(text); };
}

TEST(MachineDescription, AnswersWithWindowsShapedBuffers) {
  auto tree = make_machine_device_tree(fixed(machine));
  auto set = tree->open_present_nodes();
  ASSERT_TRUE(set);
  // The monitors are present nodes too, of class Monitor.
  EXPECT_TRUE((*set)->has_member(2));
  EXPECT_FALSE((*set)->has_member(3));
  EXPECT_EQ(discovery::read_string_property(**set, 2, DeviceProperty::class_name), "Monitor");
  EXPECT_EQ(discovery::read_string_property(**set, 0, DeviceProperty::device_desc),
            "USB Composite Device");
  // hardware_ids holds two ids, and reading it as one string gives the first.
  EXPECT_EQ(discovery::read_string_property(**set, 0, DeviceProperty::hardware_ids),
            "USB\\VID_046D&PID_C52B&REV_1211");
  EXPECT_EQ(discovery::read_problem_code(**set, 0), 28u);
  // A node without problem_code reads as 0.
  EXPECT_EQ(discovery::read_problem_code(**set, 1), 0u);
  // The instance id comes back padded to 512 units.
  EXPECT_EQ((*set)->instance_id(0)->size(), 512u);

  const auto devices = discovery::enumerate_present_devices(*tree);
  ASSERT_TRUE(devices);
  // The monitor member is left out, leaving the two listed nodes.
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ((*devices)[0].class_name, "USB");
  EXPECT_EQ((*devices)[0].bus_reported_desc, "USB Receiver");
  EXPECT_EQ((*devices)[0].friendly_name, std::nullopt);
  EXPECT_EQ((*devices)[1].friendly_name, "Caf\xC3\xA9 Keys");

  const auto monitors = discovery::enumerate_monitors(*tree);
  ASSERT_TRUE(monitors);
  ASSERT_EQ(monitors->size(), 1u);
  EXPECT_EQ((*monitors)[0].hardware_id, "MONITOR\\DEL41A8");
  EXPECT_EQ((*monitors)[0].name, "Generic PnP Monitor");
  // Spaces and the newline in the hex text are skipped, giving ten bytes.
  EXPECT_EQ((*monitors)[0].edid, (std::vector<std::uint8_t>{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                            0xFF, 0x00, 0x10, 0xAC}));
}

TEST(MachineDescription, DisplayPaths) {
  auto config = make_machine_display_config(fixed(machine));
  const auto paths = discovery::query_active_display_paths(*config);
  ASSERT_TRUE(paths);
  // Technology 10 is expected as display_port and 2147483648 as built_in. A refresh of 59997/1000
  // gives 60, and fields left out give zeros and an empty name.
  EXPECT_EQ(*paths, (std::vector<discovery::DisplayPath>{
                        {"\\\\?\\DISPLAY#DEL41A8#5&1#{e6f07b5f}", "DELL U2720Q",
                         discovery::ConnectorKind::display_port, 3840, 2160, 60, -3840, 0},
                        {"\\\\?\\DISPLAY#BOE0A81#4&2#{e6f07b5f}", "",
                         discovery::ConnectorKind::built_in, 0, 0, 0, 0, 0}}));
  // Arrays smaller than the configuration are refused as on Windows.
  EXPECT_EQ(config->query(1, 10).status, display_config_insufficient_buffer);
}

TEST(MachineDescription, ReloadsAtEveryEnumeration) {
  int loads = 0;
  // Each load returns as many nodes as loads so far, so enumerations giving 1 then 2 prove the
  // loader runs each time.
  auto tree = make_machine_device_tree([&loads]() -> util::Result<MachineDescription> {
    ++loads;
    MachineDescription description;
    for (int i = 0; i < loads; ++i) {
      MachineNode node;
      node.instance_id = "USB\\VID_0001&PID_0001\\" + std::to_string(i);
      description.nodes.push_back(node);
    }
    return description;
  });
  EXPECT_EQ(discovery::enumerate_present_devices(*tree)->size(), 1u);
  EXPECT_EQ(discovery::enumerate_present_devices(*tree)->size(), 2u);
}

TEST(MachineDescription, LongInstanceIdCannotBeRead) {
  // A 22-character prefix plus 500 gives 522, beyond the 512 units an id is reported in. The node
  // is skipped and the enumeration still succeeds, empty.
  const std::string long_id = "USB\\VID_0001&PID_0001\\" + std::string(500, 'A');
  MachineDescription description;
  description.nodes.emplace_back().instance_id = long_id;
  auto tree =
      make_machine_device_tree([&] { return util::Result<MachineDescription>(description); });
  EXPECT_TRUE(discovery::enumerate_present_devices(*tree)->empty());
}

TEST(MachineDescription, Errors) {
  // -1 is refused for the problem code, and 2147483648 is out of range for x.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"[]", "machine description: expected an object"},
      {R"({"nodes": {}})", "machine description: nodes: expected a list"},
      {R"({"nodes": [1]})", "machine description: nodes[0]: expected an object"},
      {R"({"nodes": [{}]})", "machine description: nodes[0].instance_id: missing"},
      {R"({"nodes": [{"instance_id": 5}]})",
       "machine description: nodes[0].instance_id: expected a text"},
      {R"({"nodes": [{"instance_id": "X", "problem_code": -1}]})",
       "machine description: nodes[0].problem_code: out of range"},
      {R"({"nodes": [{"instance_id": "X", "problem_code": 1.5}]})",
       "machine description: nodes[0].problem_code: expected a whole number"},
      {R"({"nodes": [{"instance_id": "X", "hardware_ids": ["A", 2]}]})",
       "machine description: nodes[0].hardware_ids: expected a list of texts"},
      {R"({"nodes": [{"instance_id": "X", "edid": "00"}]})",
       "machine description: nodes[0].edid: only monitors have an EDID block"},
      {R"({"monitors": [{"instance_id": "X", "edid": "0g"}]})",
       "machine description: monitors[0].edid: expected hexadecimal bytes"},
      {R"({"monitors": [{"instance_id": "X", "edid": "000"}]})",
       "machine description: monitors[0].edid: an odd number of hexadecimal digits"},
      {R"({"display_paths": [{"monitor_device_path": "P", "source_mode": {"x": 2147483648}}]})",
       "machine description: display_paths[0].source_mode.x: out of range"},
      {R"({"display_paths": [{"monitor_device_path": "P", "refresh": 60}]})",
       "machine description: display_paths[0].refresh: expected an object"},
      {R"({"": 1, "": 2})", "machine description: duplicate field ``"},
  };
  for (const auto& [text, error] : cases) {
    const auto parsed = parse_machine_description(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error(), error) << text;
  }
  // An empty object parses.
  EXPECT_TRUE(parse_machine_description("{}"));
  // A repeated key fails even when both values are valid.
  EXPECT_FALSE(parse_machine_description(R"({"nodes": [], "nodes": []})"));
}

TEST(MachineDescription, FileAndFailures) {
  test::TempDir dir;
  std::ofstream(dir / "machine.json") << machine;
  EXPECT_EQ(load_machine_description_file(dir / "machine.json")->nodes.size(), 2u);
  // The error names the path that could not be read.
  EXPECT_EQ(load_machine_description_file(dir / "absent.json").error(),
            "could not read the machine description " + (dir / "absent.json").string());

  // A description that cannot be loaded fails the enumeration with its reason.
  auto tree = make_machine_device_tree(
      [] { return util::Result<MachineDescription>(util::fail("broken")); });
  // The loader's reason is appended to the platform call's name.
  EXPECT_EQ(discovery::enumerate_present_devices(*tree).error(),
            "SetupDiGetClassDevs failed: broken");
  auto config = make_machine_display_config(
      [] { return util::Result<MachineDescription>(util::fail("broken")); });
  // The display query fails as well.
  EXPECT_FALSE(discovery::query_active_display_paths(*config));
}

}  // namespace
}  // namespace ambertide::platform
