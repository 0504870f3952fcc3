// The observer's device-status poll and display re-read over a described
// computer: what they record, when they mark signals after a resume, and
// what they log when the computer cannot be read.
#include <gtest/gtest.h>

#include "described_machine.h"
#include "observe/device_status.h"
#include "observe/display_observation.h"
#include "observe/observer_state.h"
#include "observe/rescan.h"
#include "store/signal_records.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace ambertide::observe {
namespace {

constexpr char user_key[] = "user-1";
constexpr std::int64_t start = 1'700'000'000'000;

constexpr char receiver_id[] = "USB\\VID_046D&PID_C52B\\5&2A3B4C5D&0&1";
constexpr char dell_path[] =
    "\\\\?\\DISPLAY#DEL41A8#5&1a2b3c4d&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
constexpr char panel_path[] =
    "\\\\?\\DISPLAY#BOE0A81#4&2f3e1a0b&0&UID8388688#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

// Describes a computer with the receiver carrying the given problem code, the panel always
// attached, and the dell_path monitor attached only when dell_plugged is set.
platform::MachineDescription machine(std::uint32_t receiver_problem, bool dell_plugged) {
  platform::MachineDescription described;
  platform::MachineNode receiver;
  receiver.instance_id = receiver_id;
  receiver.friendly_name = "USB Receiver";
  receiver.problem_code = receiver_problem;
  described.nodes.push_back(receiver);
  for (const char* device_path : {panel_path, dell_path}) {
    // Comparing pointers works because the loop iterates over the same two arrays it compares
    // with.
    if (device_path == dell_path && !dell_plugged) continue;
    platform::MachineDisplayPath path;
    path.monitor_device_path = device_path;
    path.output_technology = 10;
    path.source_mode =
        platform::MachineSourceMode{1920, 1080, device_path == dell_path ? 1920 : 0, 0};
    path.refresh_numerator = 60;
    path.refresh_denominator = 1;
    described.display_paths.push_back(path);
  }
  return described;
}

// Builds an observer state over a fresh store in a temporary directory, with real device-status
// and display observations reading the described computer through its loader, and the fake clock
// set to start.
class StatusAndDisplaySteps : public ::testing::Test {
 protected:
  // Baselines are taken from a computer with no problem code and both monitors, after the current
  // key and index are set, so later changes show against that state.
  StatusAndDisplaySteps() {
    auto opened = store::open_store(dir / "observations.sqlite");
    if (!opened) throw std::runtime_error(opened.error());
    machine_.replace(machine(0, true));
    const auto load = machine_.loader();
    ObserverServices services;
    services.clock = clock;
    services.device_status =
        std::make_unique<ProblemStatusObservation>(platform::make_machine_device_tree(load));
    services.displays =
        std::make_unique<ActiveDisplayObservation>(platform::make_machine_display_config(load));
    complete_services(services);
    ObserverConfig config;
    config.store_path = dir / "observations.sqlite";
    config.user_key = user_key;
    state.emplace(std::move(*opened), std::move(config), std::move(services));
    state->current_key = user_key;
    state->index = discovery::new_association_index(user_key);
    take_baselines(*state);
  }

  // Reads through the observer's own store connection, at most 100 rows; a failed query fails the
  // test and reads as empty.
  std::vector<store::Signal> signals() {
    store::SignalQuery query;
    query.limit = 100;
    auto rows = store::query_signals(state->store, query);
    EXPECT_TRUE(rows) << rows.error();
    return rows.value_or(std::vector<store::Signal>{});
  }

  std::vector<std::string> log() {
    auto rows = store::read_watcher_log(state->store, 100);
    std::vector<std::string> lines;
    for (const auto& row : rows.value_or(std::vector<store::WatcherLogEntry>{})) {
      lines.push_back(row.watcher + ": " + row.message);
    }
    return lines;
  }

  test::TempDir dir;
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>(start);
  test::DescribedMachine machine_;
  std::optional<ObserverState> state;
};

TEST_F(StatusAndDisplaySteps, RecordChangesAndMarkThoseShortlyAfterAResume) {
  // With the resume at start, the status poll at 30000 ms is still inside the 30000 ms limit and
  // is marked. The display re-read at 30001 ms is just outside it and is not.
  machine_.replace(machine(28, false));
  state->resume_time = start;
  poll_device_status(*state, start + 30'000);
  reread_displays(*state, start + 30'001);

  const auto recorded = signals();
  ASSERT_EQ(recorded.size(), 2u);
  // The two rows are told apart by kind rather than by their order.
  const auto& problem =
      recorded[1].kind == store::SignalKind::driver_error ? recorded[1] : recorded[0];
  const auto& display =
      recorded[1].kind == store::SignalKind::driver_error ? recorded[0] : recorded[1];
  EXPECT_EQ(problem.kind, store::SignalKind::driver_error);
  EXPECT_EQ(problem.device_name, "USB Receiver");
  EXPECT_EQ(problem.detail, (nlohmann::json{{"after_resume", true},
                                            {"problem", "drivers not installed"},
                                            {"problem_code", 28}}));
  EXPECT_EQ(display.kind, store::SignalKind::display_disconnected);
  EXPECT_EQ(display.detail->count("after_resume"), 0u);

  // Polling the same changed computer again adds nothing.
  poll_device_status(*state, start + 60'000);
  reread_displays(*state, start + 60'000);
  EXPECT_EQ(signals().size(), 2u);
}

TEST_F(StatusAndDisplaySteps, UnreadableComputerIsLoggedAndChangesNothing) {
  // A broken description makes both reads fail; each step logs its failure under its own watcher
  // name and records no signal.
  machine_.broken = true;
  poll_device_status(*state, start + 1000);
  reread_displays(*state, start + 1000);
  EXPECT_TRUE(signals().empty());
  EXPECT_EQ(log(), (std::vector<std::string>{
                       "display: GetDisplayConfigBufferSizes failed: 31",
                       "device_status: SetupDiGetClassDevs failed: machine description: "
                       "expected an object"}));
  // The baselines stayed: the computer as it was at the start gives nothing new.
  machine_.broken = false;
  // Once readable again, the computer matches the baselines from the start, so still no signal
  // appears.
  poll_device_status(*state, start + 2000);
  reread_displays(*state, start + 2000);
  EXPECT_TRUE(signals().empty());
}

}  // namespace
}  // namespace ambertide::observe
