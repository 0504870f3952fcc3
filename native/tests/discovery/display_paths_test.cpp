/*
 * Tests how raw display configuration becomes a list of active paths. refresh_hz rounds a rational
 * rate, and the output technology code selects a connector kind and its name.
 * monitor_path_instance_id turns a device path into an instance id. query_active_display_paths
 * asks for sizes, then reads the configuration and each path's target, and starts over while the
 * sizes go stale. active_display_paths_or_empty reduces the result to ActivePath entries and
 * returns an empty list on failure.
 */
#include "discovery/display_paths.h"

#include <gtest/gtest.h>

#include "fake_platform.h"

namespace ambertide::discovery {
namespace {

using platform::RawDisplayConfig;
using platform::RawDisplayMode;
using platform::RawDisplayPath;
using test::FakeDisplayConfig;
using test::target;

// A read that returns this status means the sizes went stale, and the query starts again.
constexpr std::int32_t insufficient = platform::display_config_insufficient_buffer;

TEST(RefreshHz, RoundsHalfUp) {
  // The rate is numerator over denominator rounded half up: 59499/1000 gives 59 and 59500/1000
  // gives 60. A zero denominator gives 0, and the largest 32-bit numerator over 1 comes back
  // unchanged.
  const std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> cases[] = {
      {59940, 1000, 60},
      {60000, 1001, 60},
      {60, 0, 0},
      {59499, 1000, 59},
      {59500, 1000, 60},
      {0, 1, 0},
      {4294967295u, 1, 4294967295u},
      {143998, 1000, 144},
  };
  for (const auto& [n, d, hz] : cases) EXPECT_EQ(refresh_hz(n, d), hz) << n << "/" << d;
}

TEST(Connector, FromOutputTechnology) {
  // Several codes, including the high-bit value 0x80000000, count as built-in. The virtual kind
  // and unrecognised codes have no connector name.
  const std::tuple<std::uint32_t, ConnectorKind, std::optional<std::string_view>> cases[] = {
      {10, ConnectorKind::display_port, "DisplayPort"},
      {12, ConnectorKind::display_port, "DisplayPort"},
      {5, ConnectorKind::hdmi, "HDMI"},
      {4, ConnectorKind::dvi, "DVI"},
      {0, ConnectorKind::vga, "VGA"},
      {16, ConnectorKind::usb_c, "USB-C"},
      {18, ConnectorKind::usb_c, "USB-C"},
      {15, ConnectorKind::wireless, "Wireless"},
      {6, ConnectorKind::built_in, "Built-in display"},
      {11, ConnectorKind::built_in, "Built-in display"},
      {13, ConnectorKind::built_in, "Built-in display"},
      {0x80000000u, ConnectorKind::built_in, "Built-in display"},
      {17, ConnectorKind::virtual_display, std::nullopt},
      {1, ConnectorKind::unrecognised, std::nullopt},
      {14, ConnectorKind::unrecognised, std::nullopt},
      {0xFFFFFFFFu, ConnectorKind::unrecognised, std::nullopt},
  };
  for (const auto& [technology, kind, name] : cases) {
    EXPECT_EQ(connector_from_output_technology(technology), kind) << technology;
    EXPECT_EQ(connector_name(kind), name) << technology;
  }
}

TEST(MonitorPathInstanceId, Cases) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"\\\\?\\DISPLAY#DEL41A8#5&1a2b&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}",
       "DISPLAY\\DEL41A8\\5&1A2B&0&UID4352"},
      {"display#del41a8#5&1a2b", "DISPLAY\\DEL41A8\\5&1A2B"},  // neither prefix nor GUID needed
      {"\\\\?\\a#{x}#b#{y}", "A\\{X}\\B"},                     // cut at the last #{
      {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY1"},                  // only \\?\ is removed
      {"\\\\?\\#{e6f07b5f}", std::nullopt},
      {"#{e6f07b5f}", std::nullopt},
      {"\\\\?\\", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, id] : cases) EXPECT_EQ(monitor_path_instance_id(path), id) << path;
}

RawDisplayConfig one_path_config() {
  RawDisplayConfig config;
  // The first field picks a mode and the next two give a 59940/1000 rate. The last field is the
  // target looked up in config.targets.
  config.paths = {RawDisplayPath{0, 59940, 1000, 0, 0, 7}};
  // Mode 0 is 2560x1440 at position -2560,0. Mode 1 is default-constructed, so a path pointing at
  // it reports a zero size.
  config.modes = {RawDisplayMode{true, 2560, 1440, -2560, 0}, RawDisplayMode{}};
  return config;
}

TEST(QueryActiveDisplayPaths, ReadsPathsModesAndNames) {
  FakeDisplayConfig config;
  RawDisplayConfig raw = one_path_config();
  raw.paths.push_back(RawDisplayPath{1, 60, 1, 0, 0, 8});          // its mode is a target mode
  raw.paths.push_back(RawDisplayPath{0xFFFFFFFF, 0, 0, 0, 0, 9});  // no source mode
  raw.paths.push_back(RawDisplayPath{0, 60, 1, 0, 0, 10});         // its target name cannot be read
  config.configs = {raw};
  // A device path that fills all 128 units has no NUL; a friendly name ends at its first NUL.
  const std::u16string long_path(128, u'P');
  config.targets = {
      {7, target(5, u"\\\\?\\DISPLAY#DEL41A8#5&1#{e6f07b5f}", u"DELL U2720Q")},
      {8, target(11, long_path, u"")},
      {9, target(17, u"\\\\?\\DISPLAY#VRT0001#1#{e6f07b5f}", std::u16string(u"Virt\0ual", 8))}};
  const auto paths = query_active_display_paths(config);
  ASSERT_TRUE(paths);
  // Target 10 has no entry, so its path is dropped and three of the four paths remain. The path
  // with no source mode has zero size and, at 0/0, a zero rate.
  EXPECT_EQ(*paths, (std::vector<DisplayPath>{
                        {"\\\\?\\DISPLAY#DEL41A8#5&1#{e6f07b5f}", "DELL U2720Q",
                         ConnectorKind::hdmi, 2560, 1440, 60, -2560, 0},
                        {std::string(128, 'P'), "", ConnectorKind::built_in, 0, 0, 60, 0, 0},
                        {"\\\\?\\DISPLAY#VRT0001#1#{e6f07b5f}", "Virt",
                         ConnectorKind::virtual_display, 0, 0, 0, 0, 0},
                    }));
  // The reduced form keeps only the device path, friendly name and connector, in the same order.
  EXPECT_EQ(active_display_paths_or_empty(config),
            (std::vector<ActivePath>{
                {"\\\\?\\DISPLAY#DEL41A8#5&1#{e6f07b5f}", "DELL U2720Q", ConnectorKind::hdmi},
                {std::string(128, 'P'), "", ConnectorKind::built_in},
                {"\\\\?\\DISPLAY#VRT0001#1#{e6f07b5f}", "Virt", ConnectorKind::virtual_display}}));
}

TEST(QueryActiveDisplayPaths, RetriesWhileTheConfigurationChanges) {
  FakeDisplayConfig config;
  config.targets = {{7, target(10, u"\\\\?\\DISPLAY#DEL41A8#5&1#{x}", u"")}};
  // Two stale reads, then a good one: the query succeeds after three size calls.
  config.configs = {RawDisplayConfig{insufficient, {}, {}}, RawDisplayConfig{insufficient, {}, {}},
                    one_path_config()};
  const auto paths = query_active_display_paths(config);
  ASSERT_TRUE(paths);
  EXPECT_EQ(paths->size(), 1u);
  EXPECT_EQ(config.size_calls, 3);

  FakeDisplayConfig changing;
  changing.configs = {RawDisplayConfig{insufficient, {}, {}}};
  // After three size calls that all end in stale reads, the query gives up with an error, which
  // active_display_paths_or_empty turns into an empty list.
  EXPECT_EQ(query_active_display_paths(changing).error(),
            "the display configuration kept changing while it was being read");
  EXPECT_EQ(changing.size_calls, 3);
  EXPECT_TRUE(active_display_paths_or_empty(changing).empty());
}

TEST(QueryActiveDisplayPaths, Failures) {
  FakeDisplayConfig sizes_fail;
  // A failing size query is reported with its code.
  sizes_fail.sizes = {platform::DisplayConfigSizes{87, 0, 0}};
  EXPECT_EQ(query_active_display_paths(sizes_fail).error(),
            "GetDisplayConfigBufferSizes failed: 87");

  FakeDisplayConfig query_fail;
  // A different failure during the read is reported with its code and not retried.
  query_fail.configs = {RawDisplayConfig{insufficient, {}, {}}, RawDisplayConfig{31, {}, {}}};
  EXPECT_EQ(query_active_display_paths(query_fail).error(), "QueryDisplayConfig failed: 31");
  EXPECT_EQ(query_fail.size_calls, 2);
}

}  // namespace
}  // namespace ambertide::discovery
