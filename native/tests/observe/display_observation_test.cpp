/*
 * Tests how a display path becomes an ObservedDisplay, how two snapshots of displays are diffed
 * into connect, disconnect and configuration signals, how a signal is tied to a scanned monitor,
 * and how ActiveDisplayObservation keeps a baseline between rereads. The free tests build displays
 * with the path, observed, dell and panel helpers, and compare signal kinds and JSON details
 * through diff. The fixture instead feeds machine descriptions through a DescribedMachine loader,
 * so each reread sees the paths set just before it. Every identity is hashed with the same
 * user_key, so hashes computed in a test match those the code produces.
 */
#include "observe/display_observation.h"

#include <gtest/gtest.h>

#include "described_machine.h"
#include "discovery/identity.h"
#include "platform/machine_description.h"

namespace ambertide::observe {
namespace {

using discovery::ConnectorKind;
using discovery::ModelIdentity;
using nlohmann::json;
using store::Association;
using store::SignalKind;

// Salt for every hashed instance id here; diff, the indexes and the expected hashes all use it, or
// identities would not match.
constexpr char user_key[] = "user-1";
// A fixed timestamp, so observed_at can be compared exactly.
constexpr std::int64_t now = 1'700'000'000'000;

constexpr char dell_path[] =
    "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
// The instance id that observed_display is expected to derive from dell_path before hashing, as
// the first ObservedDisplay test and the fixture snapshot test expect.
constexpr char dell_id[] = "DISPLAY\\DEL41A8\\5&1A2B3C4D&0&UID4352";
constexpr char panel_path[] =
    "\\\\?\\DISPLAY#BOE0A81#4&2f3e1a0b&0&UID8388688#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

discovery::DisplayPath path(std::string device_path, std::string name, ConnectorKind connector,
                            std::uint32_t width, std::uint32_t height, std::uint32_t hz,
                            std::int32_t x = 0, std::int32_t y = 0) {
  return discovery::DisplayPath{
      std::move(device_path), std::move(name), connector, width, height, hz, x, y};
}

// Throws instead of returning an optional, so a path without an instance id fails the calling test
// loudly; tests that expect no display call observed_display directly.
ObservedDisplay observed(const discovery::DisplayPath& p) {
  auto display = observed_display(user_key, p);
  if (!display) throw std::runtime_error("no instance id in " + p.device_path);
  return *display;
}

// The defaults describe a 3840x2160 60 Hz DisplayPort display at x 1920, to the right of the
// 1920-wide panel at the origin.
ObservedDisplay dell(std::uint32_t width = 3840, std::uint32_t height = 2160, std::uint32_t hz = 60,
                     std::int32_t x = 1920, std::int32_t y = 0) {
  return observed(
      path(dell_path, "DELL U2720Q", ConnectorKind::display_port, width, height, hz, x, y));
}

// A built-in 1920x1080 panel with an empty name, which later gives the case with no friendly name.
ObservedDisplay panel(std::int32_t x = 0, std::int32_t y = 0) {
  return observed(path(panel_path, "", ConnectorKind::built_in, 1920, 1080, 60, x, y));
}

// Reduces a signal to kind and detail so whole vectors compare in one EXPECT_EQ; PrintTo makes
// gtest show a failure as the kind name plus the dumped JSON.
struct Seen {
  SignalKind kind;
  json detail;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << store::signal_kind_name(seen.kind) << " " << seen.detail.dump();
}

std::vector<Seen> diff(const std::vector<ObservedDisplay>& before,
                       const std::vector<ObservedDisplay>& after) {
  // An empty index, because these tests check kinds and details, not association.
  const auto index = discovery::new_association_index(user_key);
  std::vector<Seen> seen;
  for (const auto& signal : diff_display_snapshots(before, after, index, now)) {
    // A signal without detail becomes an empty JSON object, so it still compares against an
    // expected Seen.
    seen.push_back({signal.kind, signal.detail.value_or(json::object())});
  }
  return seen;
}

TEST(ObservedDisplay, MapsThePathWithItsHashIdentityAndConnector) {
  // The spaces and tab around the name are trimmed, the negative x and the y are kept as given,
  // and the connector becomes its display text.
  const auto display = observed_display(
      user_key,
      path(dell_path, "  DELL U2720Q \t", ConnectorKind::display_port, 3840, 2160, 60, -3840, 120));
  ASSERT_TRUE(display);
  EXPECT_EQ(*display, (ObservedDisplay{discovery::hash_identifier(user_key, dell_id),
                                       ModelIdentity{"pnp_hardware_id", "MONITOR\\DEL41A8"},
                                       "DELL U2720Q", "DisplayPort", 3840, 2160, 60, -3840, 120}));
}

// The model identity comes from the segment after the first '#', and only when that segment is
// exactly seven characters; six and eight both give none.
TEST(ObservedDisplay, IdentityOnlyWithASevenCharacterSecondSegment) {
  const auto identity_of = [](std::string device_path) {
    return observed(path(std::move(device_path), "", ConnectorKind::hdmi, 1, 1, 1)).identity;
  };
  EXPECT_EQ(identity_of("\\\\?\\DISPLAY#GSM5B7F#1&2#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"),
            (ModelIdentity{"pnp_hardware_id", "MONITOR\\GSM5B7F"}));
  EXPECT_EQ(identity_of("\\\\?\\DISPLAY#GSM5B7#1&2#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"),
            std::nullopt);
  EXPECT_EQ(identity_of("\\\\?\\DISPLAY#GSM5B7F0#1&2#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}"),
            std::nullopt);
  EXPECT_EQ(identity_of("DISPLAY"), std::nullopt);
  // The last segment counts too when nothing follows it.
  EXPECT_EQ(identity_of("DISPLAY#GSM5B7F"), (ModelIdentity{"pnp_hardware_id", "MONITOR\\GSM5B7F"}));
}

// Only named connector kinds get text; virtual and unrecognised yield nullopt, which later leaves
// the connector key out of the detail.
TEST(ObservedDisplay, VirtualAndUnrecognisedConnectorsHaveNoName) {
  EXPECT_EQ(observed(path(dell_path, "", ConnectorKind::virtual_display, 1, 1, 1)).connector,
            std::nullopt);
  EXPECT_EQ(observed(path(dell_path, "", ConnectorKind::unrecognised, 1, 1, 1)).connector,
            std::nullopt);
  EXPECT_EQ(observed(path(dell_path, "", ConnectorKind::usb_c, 1, 1, 1)).connector, "USB-C");
}

// An empty path and one holding only the trailing braces segment have no instance id, so
// observed_display returns nullopt instead of a display.
TEST(ObservedDisplay, PathWithoutInstanceIdIsLeftOut) {
  EXPECT_EQ(observed_display(user_key, path("", "x", ConnectorKind::hdmi, 1, 1, 1)), std::nullopt);
  EXPECT_EQ(observed_display(user_key, path("#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", "x",
                                            ConnectorKind::hdmi, 1, 1, 1)),
            std::nullopt);
}

// Only the hash decides: in the last case the same display appears in another mode, still counts
// as present, and the result is false.
TEST(DisplayInSnapshot, TrueWhenTheHashIsMissingThere) {
  EXPECT_TRUE(display_in_snapshot({}, dell()));
  EXPECT_TRUE(display_in_snapshot(std::vector{panel()}, dell()));
  EXPECT_FALSE(display_in_snapshot(std::vector{panel(), dell(1280, 720, 30)}, dell()));
}

// The detail expected on connect and disconnect: the connector text plus the mode, with no
// position.
const json dell_presence = {
    {"connector", "DisplayPort"}, {"width", 3840}, {"height", 2160}, {"refresh_hz", 60}};

// A position change is not reported when the set of displays changed: the panel moves in both
// cases, yet only the connect or disconnect appears.
TEST(DisplayDiff, UnplugOfOneWhileTheOtherMovesIsOnlyADisconnect) {
  EXPECT_EQ(diff({panel(), dell()}, {panel(-1920, 0)}),
            (std::vector<Seen>{{SignalKind::display_disconnected, dell_presence}}));
  EXPECT_EQ(diff({panel()}, {panel(3840, 0), dell(3840, 2160, 60, 0, 0)}),
            (std::vector<Seen>{{SignalKind::display_connected, dell_presence}}));
}

// With the same hashes and mode, a position change alone gives reason layout with the current mode
// and no previous_* keys.
TEST(DisplayDiff, MoveAloneIsALayoutChangeWithoutPreviousValues) {
  EXPECT_EQ(diff({panel(), dell()}, {panel(), dell(3840, 2160, 60, -3840, 0)}),
            (std::vector<Seen>{
                {SignalKind::display_configuration_changed,
                 {{"width", 3840}, {"height", 2160}, {"refresh_hz", 60}, {"reason", "layout"}}}}));
}

TEST(DisplayDiff, ModeChangesCarryThePreviousValues) {
  const json refresh_only = {{"width", 3840},
                             {"height", 2160},
                             {"refresh_hz", 144},
                             {"reason", "mode"},
                             {"previous_width", 3840},
                             {"previous_height", 2160},
                             {"previous_refresh_hz", 60}};
  // Only the refresh rate moved, 60 to 144, yet all three previous values are included.
  EXPECT_EQ(diff({dell()}, {dell(3840, 2160, 144)}),
            (std::vector<Seen>{{SignalKind::display_configuration_changed, refresh_only}}));

  // A resolution change reports even while another display is plugged in.
  const json resolution = {{"width", 2560},
                           {"height", 1440},
                           {"refresh_hz", 60},
                           {"reason", "mode"},
                           {"previous_width", 3840},
                           {"previous_height", 2160},
                           {"previous_refresh_hz", 60}};
  // Unlike a move, a mode change is still reported beside a connect, and the expected order puts
  // the connect first.
  EXPECT_EQ(diff({dell()}, {panel(), dell(2560, 1440, 60, 0, 0)}),
            (std::vector<Seen>{{SignalKind::display_connected,
                                {{"connector", "Built-in display"},
                                 {"width", 1920},
                                 {"height", 1080},
                                 {"refresh_hz", 60}}},
                               {SignalKind::display_configuration_changed, resolution}}));
}

TEST(DisplayDiff, NothingChangedGivesNothing) {
  EXPECT_TRUE(diff({panel(), dell()}, {panel(), dell()}).empty());
}

TEST(DisplayDiff, EmptyOldSnapshotReportsEveryDisplayAsConnected) {
  // With nothing before, each display in the new snapshot is reported as connected; here the
  // panel, listed first, comes first.
  const auto seen = diff({}, {panel(), dell()});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, SignalKind::display_connected);
  EXPECT_EQ(seen[1], (Seen{SignalKind::display_connected, dell_presence}));
}

TEST(DisplayDiff, ClonedDisplaysCompareOnlyWithTheFirstOldOne) {
  // Both new paths are compared with the old 3840-wide one: the second new one
  // matches it, the first one changed its mode.
  const auto seen = diff({dell(), dell(1920, 1080, 60)}, {dell(2560, 1440, 60), dell()});
  // The old 1920x1080 entry is never compared, so no signal mentions it, and its hash is still
  // present, so there is no disconnect either.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].detail["previous_width"], 3840);
  EXPECT_EQ(seen[0].detail["width"], 2560);
}

// A nullopt connector removes the connector key from the detail rather than writing null.
TEST(DisplayDiff, VirtualConnectorHasNoConnectorDetail) {
  const auto virtual_display =
      observed(path(dell_path, "", ConnectorKind::virtual_display, 1024, 768, 60));
  EXPECT_EQ(diff({virtual_display}, {}),
            (std::vector<Seen>{{SignalKind::display_disconnected,
                                {{"width", 1024}, {"height", 768}, {"refresh_hz", 60}}}}));
}

// Three indexes show the precedence: a matching instance hash gives exact, a matching hardware key
// gives model, and no match gives none with the display's own name.
TEST(DisplaySignal, AssociatesWithTheScannedMonitors) {
  discovery::LocalDevice scanned;
  scanned.key = "MONITOR\\DEL41A8#0123456789ab";
  scanned.hardware_key = "MONITOR\\DEL41A8";
  scanned.identity_kind = "pnp_hardware_id";
  scanned.product_name = "Dell U2720Q";
  scanned.category = "monitor";
  const json detail = {{"width", 1}};

  // Only hardware_key matches the display's identity value here, so the signal takes the scanned
  // key and product name with a model association.
  auto by_model = discovery::build_association_index(std::vector{scanned}, user_key);
  const auto model =
      display_device_key(SignalKind::display_connected, now, dell(), by_model, detail);
  EXPECT_EQ(model.association, Association::model);
  EXPECT_EQ(model.device_key, scanned.key);
  EXPECT_EQ(model.device_name, "Dell U2720Q");
  EXPECT_EQ(model.source, "display");
  EXPECT_EQ(model.observed_at, now);
  EXPECT_EQ(model.detail, detail);

  // Adding the display's hash while breaking the hardware key shows that an exact match needs only
  // the instance hash.
  scanned.instance_hashes = {discovery::hash_identifier(user_key, dell_id)};
  scanned.hardware_key = "MONITOR\\DEL0000";  // the exact unit wins over any model
  auto by_unit = discovery::build_association_index(std::vector{scanned}, user_key);
  EXPECT_EQ(
      display_device_key(SignalKind::display_connected, now, dell(), by_unit, detail).association,
      Association::exact);

  // Without a match the signal keeps the observed name and still gets the monitor category.
  const auto empty = discovery::new_association_index(user_key);
  const auto alone = display_device_key(SignalKind::display_connected, now, dell(), empty, detail);
  EXPECT_EQ(alone.association, Association::none);
  EXPECT_EQ(alone.device_key, std::nullopt);
  EXPECT_EQ(alone.device_name, "DELL U2720Q");
  EXPECT_EQ(alone.category, "monitor");
  // The built-in panel reports no friendly name.
  EXPECT_EQ(
      display_device_key(SignalKind::display_connected, now, panel(), empty, detail).device_name,
      std::nullopt);
}

// The observation over a described computer whose display paths the test changes.
class DisplayObservationTest : public ::testing::Test {
 protected:
  // Builds a path the fake machine reports with height 1080, y 0 and refresh 60/1; output
  // technology 5 is expected to read back as HDMI, and no friendly name is set, so names come back
  // empty.
  static platform::MachineDisplayPath machine_path(std::string device_path, std::uint32_t width,
                                                   std::int32_t x = 0) {
    platform::MachineDisplayPath p;
    p.monitor_device_path = std::move(device_path);
    p.output_technology = 5;
    p.source_mode = platform::MachineSourceMode{width, 1080, x, 0};
    p.refresh_numerator = 60;
    p.refresh_denominator = 1;
    return p;
  }

  // Replaces the whole described machine, so any path missing from the list disappears on the next
  // read.
  void set_paths(std::vector<platform::MachineDisplayPath> paths) {
    platform::MachineDescription machine;
    machine.display_paths = std::move(paths);
    machine_.replace(std::move(machine));
  }

  std::vector<SignalKind> reread_kinds() {
    return test::kinds_of(observation.reread(user_key, index, now));
  }

  test::DescribedMachine machine_;
  discovery::AssociationIndex index = discovery::new_association_index(user_key);
  // Declared after machine_, so its loader exists when the observation is built; reordering the
  // members would build the observation from an unconstructed machine.
  ActiveDisplayObservation observation{platform::make_machine_display_config(machine_.loader())};
};

// The path holding only the braces segment has no instance id and is dropped, while the other two
// keep their order.
TEST_F(DisplayObservationTest, SnapshotFollowsThePathsAndLeavesOutThoseWithoutId) {
  set_paths({machine_path(dell_path, 1920, 1920),
             machine_path("#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", 800),
             machine_path(panel_path, 1920)});
  // A separate config over the same loader, so the snapshot is read directly instead of through
  // the observation.
  auto config = platform::make_machine_display_config(machine_.loader());
  const auto snapshot = observed_display_snapshot(*config, user_key);
  ASSERT_TRUE(snapshot) << snapshot.error();
  ASSERT_EQ(snapshot->size(), 2u);
  EXPECT_EQ((*snapshot)[0], (ObservedDisplay{discovery::hash_identifier(user_key, dell_id),
                                             ModelIdentity{"pnp_hardware_id", "MONITOR\\DEL41A8"},
                                             "", "HDMI", 1920, 1080, 60, 1920, 0}));
  EXPECT_EQ((*snapshot)[1].identity, (ModelIdentity{"pnp_hardware_id", "MONITOR\\BOE0A81"}));
}

// Each reread diffs against the last good snapshot and then keeps it: the repeated reread gives
// nothing, and width 2560 becomes the baseline that the return to 1920 is compared with.
TEST_F(DisplayObservationTest, RereadComparesWithTheBaselineAndReplacesIt) {
  set_paths({machine_path(panel_path, 1920), machine_path(dell_path, 1920, 1920)});
  observation.take_baseline(user_key);
  EXPECT_EQ(observation.baseline().size(), 2u);

  set_paths({machine_path(panel_path, 1920)});
  EXPECT_EQ(reread_kinds(), std::vector{SignalKind::display_disconnected});
  EXPECT_EQ(reread_kinds(), std::vector<SignalKind>{});
  // The display returns at a new width, but only the connect is reported, because a newly
  // connected display has nothing to compare with.
  set_paths({machine_path(panel_path, 1920), machine_path(dell_path, 2560, 1920)});
  EXPECT_EQ(reread_kinds(), std::vector{SignalKind::display_connected});
  set_paths({machine_path(panel_path, 1920), machine_path(dell_path, 1920, 1920)});
  EXPECT_EQ(reread_kinds(), std::vector{SignalKind::display_configuration_changed});
}

// A failing machine leaves the baseline empty and the loader's message becomes the reread error; a
// later failure leaves the previous baseline untouched.
TEST_F(DisplayObservationTest, FailedBaselineIsEmptyAndFailedRereadKeepsIt) {
  set_paths({machine_path(panel_path, 1920)});
  machine_.broken = true;
  observation.take_baseline(user_key);
  EXPECT_TRUE(observation.baseline().empty());
  const auto failed = observation.reread(user_key, index, now);
  EXPECT_EQ(failed, util::Result<std::vector<store::Signal>>(
                        util::fail("GetDisplayConfigBufferSizes failed: 31")));

  machine_.broken = false;
  // Once the machine is readable again, the panel is new relative to the empty baseline and is
  // reported as connected.
  EXPECT_EQ(reread_kinds(), std::vector{SignalKind::display_connected});
  machine_.broken = true;
  EXPECT_FALSE(observation.reread(user_key, index, now));
  EXPECT_EQ(observation.baseline().size(), 1u);
}

}  // namespace
}  // namespace ambertide::observe
