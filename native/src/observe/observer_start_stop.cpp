// The start sequence and the stop path of the observer.
#include <algorithm>
#include <array>
#include <string>

#include "observe/lifecycle.h"
#include "observe/observer_loop.h"
#include "observe/observer_steps.h"
#include "observe/rescan.h"
#include "store/signal_records.h"
#include "util/saturating.h"

namespace ambertide::observe {

namespace {

constexpr char last_alive_key[] = "last_alive";
constexpr char last_stop_key[] = "last_stop";

// Logs one line for each of the three platform watchers, "started" if the running list names it
// and "not running" otherwise, then one line for the observer itself. With no watchers object, all
// three are logged as "not running".
void log_watcher_start(ObserverState& state, std::int64_t at) {
  const std::vector<std::string> running =
      state.watchers ? state.watchers->running() : std::vector<std::string>{};
  constexpr std::array<const char*, 3> names = {
      platform::devices_watcher, platform::display_watcher, platform::network_watcher};
  for (const char* name : names) {
    const bool up = std::find(running.begin(), running.end(), name) != running.end();
    log_watcher(state, at, name, up ? "started" : "not running");
  }
  log_watcher(state, at, observer_watcher, "started");
}

// "lost 2 signals at the stop that could not be stored: 1 device_connected, 1 ruveriduz_stopped"
std::string lost_signals_message(const std::vector<store::Signal>& lost) {
  // Counts are grouped by kind in the order of all_signal_kinds, and kinds with no lost signal are
  // skipped. The first entry follows a space and each later one a comma.
  std::string message = "lost " + std::to_string(lost.size()) +
                        (lost.size() == 1 ? " signal" : " signals") +
                        " at the stop that could not be stored:";
  const char* separator = " ";
  for (const store::SignalKind kind : store::all_signal_kinds) {
    const auto n = std::count_if(lost.begin(), lost.end(),
                                 [kind](const store::Signal& s) { return s.kind == kind; });
    if (n == 0) continue;
    message += separator + std::to_string(n) + " " + std::string(store::signal_kind_name(kind));
    separator = ", ";
  }
  return message;
}

// The thread ends after the stop, so signals still kept after failed writes
// get one last try; what is still refused is logged with its count instead
// of vanishing unseen.
void store_kept_signals(ObserverState& state, std::int64_t now) {
  if (state.unrecorded.empty()) return;
  // An empty batch makes record_observed retry only the kept signals.
  record_and_read(state, {});
  if (state.unrecorded.empty()) return;
  log_watcher(state, now, store_watcher, lost_signals_message(state.unrecorded));
  // Clearing after logging means the loss is reported once.
  state.unrecorded.clear();
}

}  // namespace

// Each step is guarded on its own, so a failing one, such as the event log query, does not stop
// the later steps. Every step uses the single start time k.
void start_observer(ObserverState& state, const std::vector<discovery::LocalDevice>& initial,
                    std::shared_ptr<platform::NotificationSink> sink) {
  complete_services(state.services);
  const std::int64_t k = state.now();
  guarded(state, "recording the start", [&] {
    const auto last_alive = read_meta_value(state.store, last_alive_key);
    const auto last_stop = read_meta_value(state.store, last_stop_key);
    // Boot time is k minus the uptime, computed with saturation, and detect_lifecycle compares it
    // with the stored last_alive and last_stop.
    const std::int64_t boot_time = util::sat_sub(k, state.services.clock->ms_since_boot());
    record_observed(
        state, detect_lifecycle(*state.services.event_log, k, boot_time, last_alive, last_stop));
    // last_alive is overwritten only after the lifecycle check has read its old value.
    write_meta_time(state, last_alive_key, k);
    prune_step(state, k);
  });
  guarded(state, "starting the watchers",
          [&] { state.watchers = state.services.notifications->start_watchers(std::move(sink)); });
  guarded(state, "logging the start", [&] { log_watcher_start(state, k); });

  // The configured key becomes current here, before the cursor, index and baselines that use it.
  state.current_key = state.config.user_key;
  guarded(state, "loading the cursor",
          [&] { state.pipeline.read_position = load_read_position(state, k, true).value_or(0); });
  guarded(state, "building the association index",
          [&] { state.index = discovery::build_association_index(initial, state.current_key); });
  guarded(state, "taking the baselines", [&] { take_baselines(state); });
  guarded(state, "reading the network adapters", [&] {
    const auto snapshot = state.services.notifications->snapshot_network_adapters();
    state.adapters = initial_adapter_map(snapshot);
  });

  // With no initial device list a rescan is due at once; otherwise no rescan is scheduled.
  state.timers.rescan_due = initial.empty() ? std::optional<std::int64_t>(k) : std::nullopt;
  state.timers.display_due.reset();
  // Example: k = 1000 puts status at 301 000, heartbeat at 61 000 and maintenance at 3 601 000.
  state.timers.status_due = util::sat_add(k, status_period_ms);
  state.timers.heartbeat_due = util::sat_add(k, heartbeat_period_ms);
  state.timers.maintenance_due = util::sat_add(k, maintenance_period_ms);
  guarded(state, "reading new signals", [&] { read_new_signals(state); });
}

// Pending arrivals are resolved first. Queued signals are then released and recorded even if they
// are not yet due, so they are stored before the stop signal. After that, clusters are closed,
// kept signals get one last try, last_stop and last_alive are both set to now, and the watchers
// are stopped last.
void stop_path(ObserverState& state) {
  const std::int64_t now = state.now();
  guarded(state, "rescanning devices", [&] {
    if (!state.arrived_paths.empty()) rescan_devices(state, now);
  });
  guarded(state, "recording queued signals", [&] {
    // std::exchange empties the queue, so each entry is released exactly once.
    record_and_read(state, release_all_pending(std::exchange(state.queue.entries, {})));
  });
  guarded(state, "recording the stop", [&] { record_and_read(state, {stopped_signal(now)}); });
  guarded(state, "closing quiet clusters", [&] {
    suggest::close_quiet_clusters_step(state.store, state.pipeline, state.config.change_notifier,
                                       now);
  });
  guarded(state, "storing kept signals", [&] { store_kept_signals(state, now); });
  guarded(state, "writing the stop", [&] {
    write_meta_time(state, last_stop_key, now);
    write_meta_time(state, last_alive_key, now);
    log_watcher(state, now, observer_watcher, "stopped");
  });
  guarded(state, "stopping the watchers", [&] {
    if (state.watchers) state.watchers->stop();
    state.watchers.reset();
  });
}

}  // namespace ambertide::observe
