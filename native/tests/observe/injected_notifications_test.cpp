// The observer thread on the simulated computer, fed with notifications as the
// Windows watchers would post them: a receiver drops and returns, a monitor is
// unplugged and a device's driver goes missing. Every change ends as a
// recorded signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "discovery/device_scan.h"
#include "observe/device_status.h"
#include "observe/display_observation.h"
#include "observe/observer_handle.h"
#include "platform/default_machine.h"
#include "platform/machine_description.h"
#include "platform/switchable_machine.h"
#include "store/signal_records.h"
#include "support/eventually.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace ambertide::observe {
namespace {

using store::SignalKind;

// Keeps the sink the observer hands to its watchers, so the test can post.
class InjectedSources final : public platform::NotificationSources {
 public:
  // Stores the sink the observer passes in and returns watchers that do nothing, so notifications
  // arrive only when the test posts them.
  std::unique_ptr<platform::RunningWatchers> start_watchers(
      std::shared_ptr<platform::NotificationSink> sink) override {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
    return std::make_unique<Running>();
  }
  // No network adapters, so the network watcher has nothing to report.
  std::vector<platform::AdapterState> snapshot_network_adapters() override { return {}; }

  // The mutex guards sink_ between the thread that calls start_watchers and the test thread that
  // reads it here.
  std::shared_ptr<platform::NotificationSink> sink() {
    std::lock_guard lock(mutex_);
    return sink_;
  }

 private:
  struct Running final : platform::RunningWatchers {
    // Reports three watcher names as running even though no watcher exists.
    std::vector<std::string> running() const override { return {"devices", "display", "network"}; }
    void stop() noexcept override {}
  };
  std::mutex mutex_;
  std::shared_ptr<platform::NotificationSink> sink_;
};

// Counts the baselines taken, so the test changes the computer only after them.
class CountedBaseline final : public BaselineObservation {
 public:
  // Wraps a real observation and counts its baselines; both wrappers share one counter, so a count
  // of two means the device and display baselines are both taken.
  CountedBaseline(std::unique_ptr<BaselineObservation> inner, std::atomic<int>& taken)
      : inner_(std::move(inner)), taken_(taken) {}
  void take_baseline(std::string_view user_key) override {
    inner_->take_baseline(user_key);
    // Incremented only after the inner baseline finishes, so a count of two means both snapshots
    // were taken before the test changes anything.
    ++taken_;
  }
  util::Result<std::vector<store::Signal>> reread(std::string_view user_key,
                                                  const discovery::AssociationIndex& index,
                                                  std::int64_t now) override {
    return inner_->reread(user_key, index, now);
  }

 private:
  std::unique_ptr<BaselineObservation> inner_;
  std::atomic<int>& taken_;
};

const Guid usb_device_class{
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};
// The interface link the test posts for the receiver; the test expects it to resolve to the
// scanned device key 046D:C52B with an exact association.
constexpr char receiver_link[] =
    "\\\\?\\USB#VID_046D&PID_C52B#5&2a3b4c5d&0&1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// Waits (bounded) until `done` holds, moving virtual time on a second per try
// and waking the observer so that what became due runs.
template <typename Done>
bool drive_until(test::FakeClock& clock, platform::NotificationSink& sink, Done done) {
  // Each failed check advances the fake clock by 1000 ms and posts Wake, so work scheduled for a
  // later virtual time becomes due and the observer wakes to run it; eventually bounds the number
  // of tries.
  return test::eventually([&] {
    if (done()) return true;
    clock.advance(1000);
    sink.post(Wake{});
    return false;
  });
}

TEST(InjectedNotifications, BecomeRecordedSignals) {
  test::TempDir dir;
  auto machine = platform::parse_machine_description(platform::default_machine_description());
  ASSERT_TRUE(machine) << machine.error();
  // A switchable machine lets the test replace the description later while the tree and display
  // config keep reading through its loader.
  platform::SwitchableMachine described(*machine);

  auto clock = std::make_shared<test::FakeClock>();
  auto sources = std::make_shared<InjectedSources>();
  std::shared_ptr<platform::DeviceTree> tree =
      platform::make_machine_device_tree(described.loader());
  std::shared_ptr<platform::DisplayConfig> displays =
      platform::make_machine_display_config(described.loader());
  ObserverServices services;
  services.clock = clock;
  // The observer rescans through the same tree and display config, so it sees each replaced
  // description.
  services.scan_devices = [tree, displays](std::string_view key) {
    return discovery::scan_local_devices(*tree, *displays, key);
  };
  std::atomic<int> baselines{0};
  services.device_status = std::make_unique<CountedBaseline>(
      std::make_unique<ProblemStatusObservation>(tree), baselines);
  services.displays = std::make_unique<CountedBaseline>(
      std::make_unique<ActiveDisplayObservation>(displays), baselines);
  services.notifications = sources;

  ObserverConfig config;
  config.store_path = dir / "observations.sqlite";
  config.user_key = "user-1";
  // The initial scan gives the observer the known devices it associates signals with.
  auto scanned = discovery::scan_local_devices(*tree, *displays, config.user_key);
  ASSERT_TRUE(scanned) << scanned.error();
  auto handle = spawn_observer(config, std::move(*scanned), std::move(services));
  ASSERT_TRUE(handle) << handle.error();
  // A second connection reads what the observer writes while it runs.
  auto reader = store::open_store(config.store_path);
  ASSERT_TRUE(reader) << reader.error();
  const auto kinds = [&] {
    std::vector<SignalKind> out;
    for (const auto& s :
         store::query_signals(*reader, {.limit = 1000}).value_or(std::vector<store::Signal>{})) {
      out.push_back(s.kind);
    }
    return out;
  };
  const auto has = [&](SignalKind kind) {
    const auto all = kinds();
    return std::find(all.begin(), all.end(), kind) != all.end();
  };

  // Changing the machine before both baselines exist would fold the changes into a baseline and
  // produce no signals.
  EXPECT_TRUE(test::eventually([&] { return baselines >= 2; })) << "the observer took no baselines";
  const auto sink = sources->sink();
  ASSERT_TRUE(sink);

  // The receiver drops out and comes back; the Dell monitor is unplugged; the
  // headset's driver goes missing.
  sink->post(DeviceInterface{false, clock->now_ms(), receiver_link, usb_device_class});
  sink->post(DeviceInterface{true, clock->now_ms() + 500, receiver_link, usb_device_class});
  // A copy of the parsed description with the display path of that friendly name removed and
  // problem code 28 set on one USB node, which should surface as a driver_error.
  auto changed = *machine;
  std::erase_if(changed.display_paths,
                [](const auto& p) { return p.monitor_friendly_name == "DELL U2720Q"; });
  for (auto& node : changed.nodes) {
    if (node.instance_id == "USB\\VID_1038&PID_12AD\\6&1F2E3D4C&0&3") node.problem_code = 28;
  }
  described.replace(changed);
  // Nothing is posted for the problem code; the observer has to find it on its own while the clock
  // is driven forward.
  sink->post(DisplayChanged{clock->now_ms()});

  EXPECT_TRUE(drive_until(*clock, *sink,
                          [&] {
                            return has(SignalKind::device_connected) &&
                                   has(SignalKind::display_disconnected) &&
                                   has(SignalKind::driver_error);
                          }))
      <<
      [&] {
        std::string text;
        for (const auto& s :
             store::query_signals(*reader, {.limit = 1000}).value_or(std::vector<store::Signal>{}))
          text += std::string(store::signal_kind_name(s.kind)) + " " + s.device_key.value_or("-") +
                  "; ";
        for (const auto& e :
             store::read_watcher_log(*reader, 50).value_or(std::vector<store::WatcherLogEntry>{}))
          text += e.watcher + ": " + e.message + "; ";
        return text;
      }();
  // Stopping first makes the observer write its stop signal, checked below, before the final read.
  stop_observer(std::move(*handle));

  const auto signals = store::query_signals(*reader, {.limit = 1000}).value();
  const auto find = [&](SignalKind kind) {
    const auto it =
        std::find_if(signals.begin(), signals.end(), [&](const auto& s) { return s.kind == kind; });
    // A missing kind yields a default Signal, so the field checks fail instead of dereferencing an
    // end iterator.
    return it != signals.end() ? *it : store::Signal{};
  };
  const auto returned = find(SignalKind::device_connected);
  EXPECT_EQ(returned.device_key, "046D:C52B");
  EXPECT_EQ(returned.association, store::Association::exact);
  EXPECT_EQ(find(SignalKind::device_disconnected).device_key, "046D:C52B");
  const auto unplugged = find(SignalKind::display_disconnected);
  EXPECT_EQ(unplugged.device_name, "DELL U2720Q");
  EXPECT_EQ(unplugged.source, "display");
  const auto driver = find(SignalKind::driver_error);
  EXPECT_EQ(driver.device_key, "1038:12AD");
  EXPECT_EQ(driver.detail,
            (nlohmann::json{{"problem", "drivers not installed"}, {"problem_code", 28}}));
  // The stop written on shutdown comes first in the query result and the start written at spawn
  // comes last.
  EXPECT_EQ(signals.front().kind, SignalKind::ruveriduz_stopped);
  EXPECT_EQ(signals.back().kind, SignalKind::ruveriduz_started);
}

}  // namespace
}  // namespace ambertide::observe
