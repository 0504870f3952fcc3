// Drives the observer a pass at a time on a scripted timeline: a fake clock,
// scripted events and control messages, and fakes for everything outside.
// Waiting moves the clock; nothing sleeps.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "observe/observer_loop.h"
#include "observe/observer_state.h"
#include "store/signal_records.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace ambertide::observe::testing {

// Script for the scanning service: each scan first records its clock time and key in calls. It
// then throws if throws is set, otherwise fails with error if one is set, otherwise returns
// devices.
struct FakeScanner {
  std::vector<discovery::LocalDevice> devices;
  std::optional<std::string> error;
  bool throws = false;
  std::vector<std::pair<std::int64_t, std::string>> calls;  // (time, key)
};

// Counts baselines and re-reads; a re-read returns what `next` holds.
class FakeObservation final : public BaselineObservation {
 public:
  void take_baseline(std::string_view key) override { baselines.emplace_back(key); }
  // Records the time of each re-read and hands back whatever next holds, leaving next empty, so
  // each scripted result is returned by one re-read only.
  util::Result<std::vector<store::Signal>> reread(std::string_view,
                                                  const discovery::AssociationIndex&,
                                                  std::int64_t now) override {
    rereads.push_back(now);
    return std::exchange(next, {});
  }
  std::vector<std::string> baselines;
  std::vector<std::int64_t> rereads;
  std::vector<store::Signal> next;
};

// Platform notifications under test control: starting the watchers first posts every at_start
// event to the sink. It then returns watchers whose running list is read from this object at each
// call and whose stop only counts calls.
class FakeNotifications final : public platform::NotificationSources {
 public:
  class Watchers final : public platform::RunningWatchers {
   public:
    explicit Watchers(FakeNotifications& owner) : owner_(owner) {}
    std::vector<std::string> running() const override { return owner_.running; }
    void stop() noexcept override { ++owner_.stops; }

   private:
    FakeNotifications& owner_;
  };

  std::unique_ptr<platform::RunningWatchers> start_watchers(
      std::shared_ptr<platform::NotificationSink> sink) override {
    for (auto& event : at_start) sink->post(event);
    return std::make_unique<Watchers>(*this);
  }
  std::vector<platform::AdapterState> snapshot_network_adapters() override { return adapters; }

  std::vector<std::string> running;
  std::vector<platform::AdapterState> adapters;
  std::vector<ObserverEvent> at_start;  // posted by the watchers as they start
  int stops = 0;
};

class ScriptedObserver final : public EventWait {
 public:
  static constexpr std::int64_t start_time = 1'700'000'000'000;

  explicit ScriptedObserver(std::string user_key = "user-1") {
    auto opened = store::open_store(db_path());
    if (!opened) throw std::runtime_error(opened.error());
    ObserverServices services;
    services.clock = clock;
    // The lambda holds its own shared pointers to the scanner and clock, so a scan sees whatever
    // the test sets on scanner after construction.
    services.scan_devices =
        [scanner = scanner,
         clock = clock](std::string_view key) -> util::Result<std::vector<discovery::LocalDevice>> {
      scanner->calls.emplace_back(clock->now_ms(), std::string(key));
      if (scanner->throws) throw std::runtime_error("boom");
      if (scanner->error) return util::fail(*scanner->error);
      return scanner->devices;
    };
    services.notifications = notifications;
    auto displays_owned = std::make_unique<FakeObservation>();
    auto status_owned = std::make_unique<FakeObservation>();
    // Raw pointers are taken before ownership moves into services, so tests can still script and
    // inspect both observations while the state owns them.
    displays = displays_owned.get();
    device_status = status_owned.get();
    services.displays = std::move(displays_owned);
    services.device_status = std::move(status_owned);
    ObserverConfig config;
    config.store_path = db_path();
    config.user_key = std::move(user_key);
    // The notifier captures this, so each notification appends to this object's notified list.
    config.change_notifier = [this](std::uint64_t open) { notified.push_back(open); };
    state.emplace(std::move(*opened), std::move(config), std::move(services));
  }

  std::filesystem::path db_path() const { return dir / "observations.sqlite"; }
  std::int64_t now() const { return clock->now_ms(); }
  std::int64_t at(std::int64_t offset) const { return start_time + offset; }

  void start(const std::vector<discovery::LocalDevice>& initial = {}) {
    start_observer(*state, initial, std::make_shared<Sink>(*this));
  }

  // Scripted at an offset from the start time.
  void event(std::int64_t offset, ObserverEvent e) { script_.emplace(at(offset), std::move(e)); }
  void control(std::int64_t offset, ObserverControl c) {
    script_.emplace(at(offset), std::move(c));
  }

  // After a stop outcome, stop_path runs once and every later call returns stop without running
  // another pass.
  PassOutcome pass() {
    if (stopped) return PassOutcome::stop;
    if (run_loop_pass(*state, control_rx_, *this) == PassOutcome::stop) {
      stop_path(*state);
      stopped = true;
      return PassOutcome::stop;
    }
    return PassOutcome::go_on;
  }

  // Time moves only inside wait_event, so each pass that waits brings the clock nearer the target
  // offset.
  void run_until(std::int64_t offset) {
    while (!stopped && now() < at(offset)) pass();
  }

  // Stop is placed after every item scripted at or before that time, so those items are still
  // delivered before the loop stops.
  void stop_at(std::int64_t offset) {
    control(offset, Stop{});
    while (!stopped) pass();
  }

  // Posted events come first. Otherwise the earliest scripted item is delivered if it falls within
  // the timeout: the clock jumps to its time, and a control is sent through the control channel
  // with a Wake event so the loop reads it. With nothing due, the clock moves to the deadline. For
  // example, with a 1000 ms timeout, an item at now + 400 is delivered at now + 400, while one at
  // now + 1500 leaves the clock at now + 1000 and the wait times out.
  Received<ObserverEvent> wait_event(std::int64_t timeout_ms) override {
    if (!posted_.empty()) return take_posted();
    const std::int64_t deadline = now() + timeout_ms;
    if (!script_.empty() && script_.begin()->first <= deadline) {
      auto item = script_.extract(script_.begin());
      // An item scripted earlier than the current time does not move the clock backward.
      clock->set(std::max(now(), item.key()));
      if (auto* c = std::get_if<ObserverControl>(&item.mapped())) {
        control_tx_.send(std::move(*c));
        posted_.push_back(Wake{});
      } else {
        posted_.push_back(std::get<ObserverEvent>(std::move(item.mapped())));
      }
      return take_posted();
    }
    clock->set(deadline);
    return {ReceiveStatus::timed_out, std::nullopt};
  }

  // Reads through a connection of its own, as the shell would.
  std::vector<store::Signal> signals() {
    auto reader = store::open_store(db_path());
    store::SignalQuery query;
    query.limit = 1000;
    // A store that cannot be queried reads as no signals.
    auto rows = store::query_signals(*reader, query).value_or(std::vector<store::Signal>{});
    std::reverse(rows.begin(), rows.end());  // oldest first
    // Sorting by id after the reversal lists rows in the order they were stored.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.id < b.id; });
    return rows;
  }
  std::vector<std::string> log() {
    auto reader = store::open_store(db_path());
    auto rows =
        store::read_watcher_log(*reader, 500).value_or(std::vector<store::WatcherLogEntry>{});
    std::vector<std::string> lines;
    // The rows are walked from the end, so lines come out in the reverse of the order
    // read_watcher_log returns.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
      lines.push_back(it->watcher + ": " + it->message);
    return lines;
  }
  std::optional<std::string> meta(std::string_view key) {
    auto reader = store::open_store(db_path());
    auto value = store::read_meta(*reader, key);
    // A failed read and a missing key both give nullopt.
    return value ? *value : std::nullopt;
  }
  void exec(const std::string& sql) {
    // Runs on the observer's own connection, not a separate one, and throws on failure.
    auto done = state->store.connection().exec(sql);
    if (!done) throw std::runtime_error(done.error());
  }

  test::TempDir dir;
  std::shared_ptr<test::FakeClock> clock = std::make_shared<test::FakeClock>(start_time);
  std::shared_ptr<FakeScanner> scanner = std::make_shared<FakeScanner>();
  std::shared_ptr<FakeNotifications> notifications = std::make_shared<FakeNotifications>();
  FakeObservation* displays = nullptr;
  FakeObservation* device_status = nullptr;
  std::vector<std::uint64_t> notified;
  // Optional so the state can be built at the end of the constructor, once the store, config and
  // services exist.
  std::optional<ObserverState> state;
  bool stopped = false;

 private:
  // Receives events posted by the fake watchers; they queue in posted_, which wait_event serves
  // before any scripted item.
  class Sink final : public platform::NotificationSink {
   public:
    explicit Sink(ScriptedObserver& owner) : owner_(owner) {}
    void post(ObserverEvent event) noexcept override { owner_.posted_.push_back(std::move(event)); }

   private:
    ScriptedObserver& owner_;
  };

  Received<ObserverEvent> take_posted() {
    Received<ObserverEvent> r{ReceiveStatus::received, std::move(posted_.front())};
    posted_.pop_front();
    return r;
  }

  // Scripted items keyed by absolute time; items at the same time keep the order they were added.
  std::multimap<std::int64_t, std::variant<ObserverEvent, ObserverControl>> script_;
  std::deque<ObserverEvent> posted_;
  std::pair<Sender<ObserverControl>, Receiver<ObserverControl>> control_channel_ =
      make_channel<ObserverControl>();
  // These references point into control_channel_, which is declared first and so is constructed
  // before them.
  Sender<ObserverControl>& control_tx_ = control_channel_.first;
  Receiver<ObserverControl>& control_rx_ = control_channel_.second;
};

}  // namespace ambertide::observe::testing
