/*
 * Checks the problem-code table, the snapshot of problem devices, the diff that turns two
 * snapshots into signals, and the ProblemStatusObservation that keeps a baseline over a
 * DescribedMachine. problem_snapshot keys each hardware node by a hash of its instance id under
 * the user key and keeps the code, a name and a model identity. diff_device_status reports codes
 * that are new or changed between snapshots, taking key, name and category from the association
 * index and sorting by name. The observation is a take_baseline followed by reread calls, each
 * diffing the freshly read tree against the last good snapshot.
 */
#include "observe/device_status.h"

#include <gtest/gtest.h>

#include <set>

#include "described_machine.h"
#include "discovery/identity.h"
#include "observe/problem_codes.h"
#include "platform/machine_description.h"

namespace ambertide::observe {
namespace {

using discovery::ModelIdentity;
using store::Association;
using store::SignalKind;

// The same key hashes instance ids in every snapshot and index here; a different key yields
// different hashes, which the last test relies on.
constexpr char user_key[] = "user-1";
constexpr std::int64_t now = 1'700'000'000'000;

constexpr char receiver_id[] = "USB\\VID_046D&PID_C52B\\5&2A3B4C5D&0&1";
constexpr char monitor_id[] = "DISPLAY\\DEL41A8\\5&1A2B3C4D&0&UID4352";
constexpr char acpi_id[] = "ACPI\\PNP0A08\\0";

// Expected snapshot keys; the lowercase receiver id in later tests hashes to this same value, so
// case is folded before hashing.
std::string hash_of(std::string_view instance_id) {
  return discovery::hash_identifier(user_key, instance_id);
}

ProblemNode node(std::string id, std::uint32_t code,
                 std::optional<std::string> friendly = std::nullopt,
                 std::optional<std::string> desc = std::nullopt) {
  return ProblemNode{std::move(id), code, std::move(friendly), std::move(desc)};
}

ProblemSnapshot snapshot_of(std::vector<ProblemNode> nodes) {
  return problem_snapshot(nodes, user_key);
}

TEST(ProblemCodes, TextsAndKindsFollowTheTable) {
  struct Case {
    std::uint32_t code;
    std::optional<std::string_view> text;
    SignalKind kind;
  };
  // Each listed code has both a text and a signal kind; the kind splits driver problems from
  // device problems.
  const Case cases[] = {
      {1, "not configured", SignalKind::driver_error},
      {10, "cannot start", SignalKind::device_error},
      {28, "drivers not installed", SignalKind::driver_error},
      {43, "reported a problem", SignalKind::device_error},
      {52, "driver signature problem", SignalKind::driver_error},
      {55, "not started", SignalKind::device_error},
      {56, "driver failed to install", SignalKind::driver_error},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(problem_code_text(c.code), c.text) << c.code;
    EXPECT_EQ(problem_signal_kind(c.code), c.kind) << c.code;
  }
  // Codes without a text, including zero and the largest 32-bit value, are the ones a snapshot
  // leaves out.
  for (const std::uint32_t code :
       {0u, 2u, 4u, 9u, 21u, 22u, 45u, 46u, 47u, 53u, 57u, 4'294'967'295u}) {
    EXPECT_EQ(problem_code_text(code), std::nullopt) << code;
  }
}

TEST(ProblemCodes, DriverSetIsExactlyTheDriverCodes) {
  std::set<std::uint32_t> reported;
  std::set<std::uint32_t> driver;
  // Only codes up to 100 are scanned; adding or removing a table entry in that range changes the
  // count of 29 or the driver set.
  for (std::uint32_t code = 0; code <= 100; ++code) {
    if (!problem_code_text(code)) continue;
    reported.insert(code);
    if (problem_signal_kind(code) == SignalKind::driver_error) driver.insert(code);
  }
  EXPECT_EQ(reported.size(), 29u);
  EXPECT_EQ(driver, (std::set<std::uint32_t>{1, 3, 18, 28, 31, 32, 37, 38, 39, 40, 48, 52, 56}));
}

TEST(ProblemSnapshot, KeepsReportedHardwareProblemsWithIdentityAndName) {
  // The lowercase receiver id keeps its usb_vid_pid identity; the monitor takes its name from the
  // description because no friendly name is given, and its DISPLAY id maps to a MONITOR hardware
  // id; the short DISPLAY id and the ACPI node stay with their codes but have no identity, so no
  // name either.
  const auto snapshot = snapshot_of({
      node("usb\\vid_046d&pid_c52b\\5&2a3b4c5d&0&1", 28, "USB Receiver"),
      node(monitor_id, 10, std::nullopt, "Generic PnP Monitor"),
      node("DISPLAY\\DEL41A\\1&2", 10, "Short segment"),
      node(acpi_id, 12, "PCI Express Root Complex"),
  });
  EXPECT_EQ(
      snapshot,
      (ProblemSnapshot{
          {hash_of(receiver_id), {28, "USB Receiver", ModelIdentity{"usb_vid_pid", "046D:C52B"}}},
          {hash_of(monitor_id),
           {10, "Generic PnP Monitor", ModelIdentity{"pnp_hardware_id", "MONITOR\\DEL41A8"}}},
          // Without an identity the node's own name is not kept.
          {hash_of("DISPLAY\\DEL41A\\1&2"), {10, std::nullopt, std::nullopt}},
          {hash_of(acpi_id), {12, std::nullopt, std::nullopt}},
      }));
}

// Friendly wins unless blank; whitespace-only texts, including the ideographic space, count as
// blank, so two blank texts give no name.
TEST(ProblemSnapshot, NamePrefersFriendlyAndDropsBlankTexts) {
  EXPECT_EQ(snapshot_of({node(receiver_id, 28, "Receiver", "Composite")}).begin()->second.name,
            "Receiver");
  EXPECT_EQ(snapshot_of({node(receiver_id, 28, " \t", "Composite")}).begin()->second.name,
            "Composite");
  EXPECT_EQ(snapshot_of({node(receiver_id, 28, " ", "\u3000")}).begin()->second.name, std::nullopt);
  // Kept as read, not trimmed.
  EXPECT_EQ(snapshot_of({node(receiver_id, 28, " Receiver ")}).begin()->second.name, " Receiver ");
}

// Every code here lacks a text, and ROOT, root and SWD nodes are dropped even with reported codes,
// so the root prefix is matched without regard to case.
TEST(ProblemSnapshot, LeavesOutUnreportedCodesAndSoftwareNodes) {
  std::vector<ProblemNode> nodes;
  for (const std::uint32_t code : {0u, 2u, 21u, 22u, 45u, 46u, 47u, 57u, 1000u})
    nodes.push_back(node(receiver_id, code));
  nodes.push_back(node("ROOT\\VID_1234&PID_BEAD\\0000", 28));
  nodes.push_back(node("root\\system\\0001", 10));
  nodes.push_back(node("SWD\\MMDEVAPI\\{0.0.1.00000000}", 10));
  EXPECT_TRUE(snapshot_of(nodes).empty());
}

// Both ids fold to the same hash, so the map keeps only the last one, code 43.
TEST(ProblemSnapshot, LaterNodeWithTheSameHashWins) {
  const auto snapshot =
      snapshot_of({node(receiver_id, 28), node("usb\\vid_046d&pid_c52b\\5&2a3b4c5d&0&1", 43)});
  ASSERT_EQ(snapshot.size(), 1u);
  EXPECT_EQ(snapshot.begin()->second.code, 43u);
}

TEST(ProblemDiff, NewProblemGivesOneSignalAndItsRepeatNothing) {
  // An index with no devices associates nothing: the signal has no key or category and takes its
  // name from the snapshot.
  const auto index = discovery::new_association_index(user_key);
  const auto before = snapshot_of({});
  const auto after = snapshot_of({node(receiver_id, 28, "USB Receiver")});
  const auto signals = diff_device_status(before, after, index, now);
  ASSERT_EQ(signals.size(), 1u);
  const auto& signal = signals[0];
  EXPECT_EQ(signal.kind, SignalKind::driver_error);
  EXPECT_EQ(signal.source, "device_status");
  EXPECT_EQ(signal.observed_at, now);
  EXPECT_EQ(signal.device_key, std::nullopt);
  EXPECT_EQ(signal.device_name, "USB Receiver");
  EXPECT_EQ(signal.category, std::nullopt);
  EXPECT_EQ(signal.association, Association::none);
  EXPECT_EQ(signal.detail,
            (nlohmann::json{{"problem", "drivers not installed"}, {"problem_code", 28}}));
  // Diffing a snapshot against itself reports nothing, so a persisting problem is signalled once.
  EXPECT_TRUE(diff_device_status(after, after, index, now).empty());
}

TEST(ProblemDiff, ChangedCodeIsNewWhileClearedAndGoneAreNot) {
  const auto index = discovery::new_association_index(user_key);
  const auto cannot_start = snapshot_of({node(receiver_id, 10), node(monitor_id, 10)});

  // Receiver goes 10 to 43 and is reported with the new code's kind and text; the unchanged
  // monitor is not.
  const auto changed = diff_device_status(
      cannot_start, snapshot_of({node(receiver_id, 43), node(monitor_id, 10)}), index, now);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].kind, SignalKind::device_error);
  EXPECT_EQ(changed[0].detail,
            (nlohmann::json{{"problem", "reported a problem"}, {"problem_code", 43}}));

  // A code cleared to 0 is dropped from the snapshot, so cleared and vanished problems look alike
  // and neither gives a signal.
  EXPECT_TRUE(
      diff_device_status(cannot_start, snapshot_of({node(receiver_id, 0)}), index, now).empty());
  EXPECT_TRUE(diff_device_status(cannot_start, snapshot_of({}), index, now).empty());
}

// Each device is named "Product " plus its key, which lets the sort order in the next test be
// predicted.
discovery::LocalDevice scanned(std::string key, std::string hardware_key, std::string kind,
                               std::vector<std::string> instance_hashes = {}) {
  discovery::LocalDevice device;
  device.key = std::move(key);
  device.hardware_key = std::move(hardware_key);
  device.identity_kind = std::move(kind);
  device.product_name = "Product " + device.key;
  device.category = "receiver";
  device.instance_hashes = std::move(instance_hashes);
  return device;
}

TEST(ProblemDiff, TakesKeyNameAndCategoryFromTheAssociation) {
  // Only the receiver carries the instance hash, giving an exact match; the two monitor entries
  // share one hardware key, so the monitor matches only by model.
  const std::vector<discovery::LocalDevice> devices = {
      scanned("046D:C52B", "046D:C52B", "usb_vid_pid", {hash_of(receiver_id)}),
      scanned("MONITOR\\DEL41A8#a", "MONITOR\\DEL41A8", "pnp_hardware_id"),
      scanned("MONITOR\\DEL41A8#b", "MONITOR\\DEL41A8", "pnp_hardware_id"),
  };
  const auto index = discovery::build_association_index(devices, user_key);
  const auto signals = diff_device_status(
      {}, snapshot_of({node(receiver_id, 28, "USB Receiver"), node(monitor_id, 10, "Dell")}), index,
      now);
  ASSERT_EQ(signals.size(), 2u);
  // Sorted by name: "Product 046D:C52B" before "Product MONITOR...".
  EXPECT_EQ(signals[0].association, Association::exact);
  EXPECT_EQ(signals[0].device_key, "046D:C52B");
  EXPECT_EQ(signals[0].device_name, "Product 046D:C52B");
  EXPECT_EQ(signals[0].category, "receiver");
  // Two scanned units of the model: no key, the first one's name.
  EXPECT_EQ(signals[1].association, Association::model);
  EXPECT_EQ(signals[1].device_key, std::nullopt);
  EXPECT_EQ(signals[1].device_name, "Product MONITOR\\DEL41A8#a");
}

TEST(ProblemDiff, UnnamedSignalsSortFirstThenNamesByBytes) {
  const auto index = discovery::new_association_index(user_key);
  // The ACPI node has no identity and thus no name, so it sorts first; the rest compare bytewise,
  // so uppercase "Zeta" (0x5A) precedes "alpha" (0x61), and a name led by byte 0xC3 comes last.
  const auto signals = diff_device_status({},
                                          snapshot_of({
                                              node("USB\\VID_0001&PID_0001\\1", 10, "\xC3\x84rger"),
                                              node("USB\\VID_0001&PID_0002\\1", 10, "alpha"),
                                              node(acpi_id, 10, "ACPI node"),
                                              node("USB\\VID_0001&PID_0003\\1", 10, "Zeta"),
                                          }),
                                          index, now);
  std::vector<std::optional<std::string>> names;
  for (const auto& signal : signals) names.push_back(signal.device_name);
  EXPECT_EQ(names, (std::vector<std::optional<std::string>>{std::nullopt, "Zeta", "alpha",
                                                            "\xC3\x84rger"}));
}

// The observation over a described computer that the test changes between polls.
class ProblemObservation : public ::testing::Test {
 protected:
  static platform::MachineNode machine_node(std::string id, std::uint32_t code,
                                            std::string name = "") {
    platform::MachineNode n;
    n.instance_id = std::move(id);
    n.problem_code = code;
    // An empty name leaves friendly_name unset rather than set to an empty string.
    if (!name.empty()) n.friendly_name = std::move(name);
    return n;
  }

  // Each call replaces the whole description, so every node that should stay must be passed again.
  void set_nodes(std::vector<platform::MachineNode> nodes,
                 std::vector<platform::MachineNode> monitors = {}) {
    platform::MachineDescription machine;
    machine.nodes = std::move(nodes);
    machine.monitors = std::move(monitors);
    machine_.replace(std::move(machine));
  }

  // kinds_of fails the test on a read error and then returns no kinds.
  std::vector<SignalKind> poll_kinds() {
    return test::kinds_of(observation.reread(user_key, index, now));
  }

  test::DescribedMachine machine_;
  discovery::AssociationIndex index = discovery::new_association_index(user_key);
  // observation is built from machine_.loader(), which captures this; machine_ is declared first,
  // so it is constructed before the loader is taken.
  ProblemStatusObservation observation{platform::make_machine_device_tree(machine_.loader())};
};

TEST_F(ProblemObservation, ReportsEachNewOrChangedProblemOnce) {
  // All codes are 0, so the baseline holds nothing and the first problem seen later counts as new.
  set_nodes({machine_node(receiver_id, 0), machine_node(acpi_id, 0)});
  observation.take_baseline(user_key);
  EXPECT_TRUE(observation.baseline().empty());

  set_nodes({machine_node(receiver_id, 28, "USB Receiver"), machine_node(acpi_id, 0)});
  EXPECT_EQ(poll_kinds(), std::vector{SignalKind::driver_error});
  EXPECT_EQ(poll_kinds(), std::vector<SignalKind>{});

  set_nodes({machine_node(receiver_id, 10), machine_node(acpi_id, 0)});
  EXPECT_EQ(poll_kinds(), std::vector{SignalKind::device_error});
  set_nodes({machine_node(receiver_id, 0), machine_node(acpi_id, 0)});
  EXPECT_EQ(poll_kinds(), std::vector<SignalKind>{});
  // Cleared in between, so the same code again is a new problem.
  set_nodes({machine_node(receiver_id, 10), machine_node(acpi_id, 0)});
  EXPECT_EQ(poll_kinds(), std::vector{SignalKind::device_error});
}

TEST_F(ProblemObservation, ReadsMonitorsAndSkipsSoftwareNodes) {
  set_nodes({machine_node("SWD\\MMDEVAPI\\{0.0.1.00000000}", 10),
             machine_node("ROOT\\DISPLAY\\0000", 28)},
            {machine_node(monitor_id, 10, "DELL U2720Q")});
  // A fresh device tree over the same machine reads the snapshot directly, without a baseline.
  const auto snapshot =
      problem_device_snapshot(*platform::make_machine_device_tree(machine_.loader()), user_key);
  ASSERT_TRUE(snapshot) << snapshot.error();
  EXPECT_EQ(*snapshot, (ProblemSnapshot{{hash_of(monitor_id),
                                         {10, "DELL U2720Q",
                                          ModelIdentity{"pnp_hardware_id", "MONITOR\\DEL41A8"}}}}));
}

TEST_F(ProblemObservation, FailedStartSnapshotMakesTheFirstPollReportEverything) {
  // Reading fails while broken, so the baseline stays empty and both problems are new at the first
  // poll.
  set_nodes({machine_node(receiver_id, 28, "USB Receiver"), machine_node(acpi_id, 43)});
  machine_.broken = true;
  observation.take_baseline(user_key);
  machine_.broken = false;
  // The ACPI node has no name and sorts first, so its device_error for 43 precedes the receiver's
  // driver_error.
  EXPECT_EQ(poll_kinds(), (std::vector{SignalKind::device_error, SignalKind::driver_error}));
}

TEST_F(ProblemObservation, FailedPollKeepsTheBaseline) {
  set_nodes({machine_node(receiver_id, 28)});
  observation.take_baseline(user_key);
  machine_.broken = true;
  const auto failed = observation.reread(user_key, index, now);
  // The loader's message comes back wrapped in the device tree's own error prefix.
  EXPECT_EQ(failed, util::Result<std::vector<store::Signal>>(util::fail(
                        "SetupDiGetClassDevs failed: machine description: expected an object")));
  // The failed reread keeps the one-entry baseline, so the unchanged code 28 gives nothing on the
  // next good poll.
  EXPECT_EQ(observation.baseline().size(), 1u);
  machine_.broken = false;
  EXPECT_EQ(poll_kinds(), std::vector<SignalKind>{});
}

TEST_F(ProblemObservation, BaselineOfAnotherKeyMakesEveryProblemNew) {
  set_nodes({machine_node(receiver_id, 28)});
  // Hashes under another key never match those under user_key, so the same code 28 is reported as
  // new.
  observation.take_baseline("previous-key");
  EXPECT_EQ(poll_kinds(), std::vector{SignalKind::driver_error});
}

}  // namespace
}  // namespace ambertide::observe
