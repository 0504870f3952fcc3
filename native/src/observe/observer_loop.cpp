/*
 * Runs the observer's passes on its thread. Each pass works out how long it may wait from the
 * nearest timer or queued deadline, drains every queued control message, waits for at most one
 * event and handles it, then runs whatever timed work is due. Control messages change the shared
 * ObserverState directly, and each step runs inside guarded under a step name. run_observer
 * brackets the passes with start_observer and stop_path, and leaves on a Stop message or a
 * disconnected channel.
 */
#include "observe/observer_loop.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "observe/observer_steps.h"
#include "observe/rescan.h"
#include "store/candidate_tables.h"
#include "store/signal_records.h"
#include "util/saturating.h"

namespace ambertide::observe {

namespace {

// An unset optional timer is never due.
bool is_due(const std::optional<std::int64_t>& due, std::int64_t now) {
  return due && now >= *due;
}

// Expired candidates are pruned first and the store prune takes its turn after them. A failed
// candidate prune counts as zero expired, so open suggestions are re-notified only when at least
// one candidate really expired.
void run_maintenance(ObserverState& state, std::int64_t now) {
  std::uint64_t expired = 0;
  if (auto pruned = store::prune_candidates(state.store, now)) expired = pruned->expired;
  prune_step(state, now);
  if (expired > 0) suggest::notify_open_suggestions(state.store, state.config.change_notifier, now);
}

// Rewrites last_alive each heartbeat; start_observer later reads it back as the last time the
// observer was seen running.
void heartbeat_step(ObserverState& state, std::int64_t now) {
  write_meta_time(state, "last_alive", now);
  suggest::close_quiet_clusters_step(state.store, state.pipeline, state.config.change_notifier,
                                     now);
}

}  // namespace

// Takes the earliest of the queue's next deadline and the six timers, skipping unset ones.
// Example: at now 1000, with rescan due at 2500, heartbeat at 61 000, status at 301 000 and
// maintenance at 3 601 000, the wait is 1500. A deadline already passed gives a negative
// difference, which the clamp raises to 10 ms, and any gap over 60 000 is cut to 60 000.
std::int64_t pass_wait(const ObserverState& state, std::int64_t now) {
  std::optional<std::int64_t> deadline = next_pending_deadline(state.queue);
  const auto consider = [&](std::optional<std::int64_t> due) {
    if (due && (!deadline || *due < *deadline)) deadline = due;
  };
  consider(state.timers.rescan_due);
  consider(state.timers.display_due);
  consider(state.timers.status_due);
  consider(state.timers.heartbeat_due);
  consider(state.timers.maintenance_due);
  consider(state.timers.prune_due);
  // Signals left unread by the last read are read on in the next pass.
  if (state.pipeline.behind) deadline = now;
  const std::int64_t wait = deadline ? util::sat_sub(*deadline, now) : max_wait_ms;
  return std::clamp(wait, min_wait_ms, max_wait_ms);
}

// Only Stop ends the loop; every other message returns go_on even when its guarded step fails.
PassOutcome handle_control(ObserverState& state, ObserverControl message) {
  return std::visit(
      [&](auto& m) -> PassOutcome {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, Stop>) {
          return PassOutcome::stop;
        } else if constexpr (std::is_same_v<T, DeviceList>) {
          guarded(state, "taking the device list", [&] {
            // The new list is indexed with the key that is current now, not with a key that
            // arrives later in the same drain.
            state.index = discovery::build_association_index(m.devices, state.current_key);
          });
        } else if constexpr (std::is_same_v<T, UserKey>) {
          guarded(state, "taking the user key", [&] {
            const std::int64_t now = state.now();
            // A repeated key changes nothing, so neither the baselines nor the rescan timer are
            // touched.
            if (m.key == state.current_key) return;
            state.current_key = std::move(m.key);
            take_baselines(state);
            // The rescan rebuilds the index with the new key.
            state.timers.rescan_due = now;
          });
        } else if constexpr (std::is_same_v<T, Reset>) {
          guarded(state, "resetting", [&] {
            // Reset drops all cluster state and moves the read position back to the stored cursor.
            // If the cursor cannot be loaded, the old position stays and nothing is logged,
            // because of the false flag.
            state.pipeline.clusters = suggest::ClusterState{};
            if (auto position = load_read_position(state, state.now(), false)) {
              state.pipeline.read_position = *position;
            }
          });
        }
        return PassOutcome::go_on;
      },
      message);
}

// One-shot timers are cleared before their step, so a failing step is not repeated on every pass.
// The periodic timers are rescheduled after their step.
void run_due_checks(ObserverState& state) {
  const std::int64_t now = state.now();
  if (is_due(state.timers.rescan_due, now)) {
    state.timers.rescan_due.reset();
    guarded(state, "rescanning devices", [&] { rescan_devices(state, now); });
  }
  if (is_due(state.timers.display_due, now)) {
    state.timers.display_due.reset();
    guarded(state, "re-reading displays", [&] { reread_displays(state, now); });
  }
  // Queued signals whose time has come are recorded, and new signals are read if any were stored.
  guarded(state, "recording due signals",
          [&] { record_and_read(state, take_due_signals(state.queue, now)); });
  if (state.pipeline.behind) guarded(state, "reading new signals", [&] { read_new_signals(state); });
  // Periods run from the time of the step; set outside the guard so a failing
  // step cannot make the loop spin.
  if (now >= state.timers.heartbeat_due) {
    guarded(state, "heartbeat", [&] { heartbeat_step(state, now); });
    state.timers.heartbeat_due = util::sat_add(now, heartbeat_period_ms);
  }
  if (now >= state.timers.status_due) {
    guarded(state, "polling device status", [&] { poll_device_status(state, now); });
    state.timers.status_due = util::sat_add(now, status_period_ms);
  }
  if (now >= state.timers.maintenance_due) {
    guarded(state, "maintenance", [&] { run_maintenance(state, now); });
    state.timers.maintenance_due = util::sat_add(now, maintenance_period_ms);
  } else if (is_due(state.timers.prune_due, now)) {
    guarded(state, "pruning", [&] { prune_step(state, now); });
  }
}

// The wait is fixed before the drain, so a timer set by a control message, such as a new user key
// setting rescan_due to now, does not shorten this pass's wait. The Wake sent after each control
// message is what ends the wait.
PassOutcome run_loop_pass(ObserverState& state, Receiver<ObserverControl>& control,
                          EventWait& events) {
  const std::int64_t wait = pass_wait(state, state.now());
  while (true) {
    Received<ObserverControl> message = control.try_receive();
    // A disconnected control channel means every sender is gone, and it stops the loop just as
    // Stop does.
    if (message.status == ReceiveStatus::disconnected) return PassOutcome::stop;
    if (message.status != ReceiveStatus::received) break;
    if (handle_control(state, std::move(*message.value)) == PassOutcome::stop) {
      return PassOutcome::stop;
    }
  }
  Received<ObserverEvent> event = events.wait_event(wait);
  if (event.status == ReceiveStatus::disconnected) return PassOutcome::stop;
  if (event.status == ReceiveStatus::received) handle_event(state, *event.value);
  run_due_checks(state);
  return PassOutcome::go_on;
}

// Each pass runs under guarded, and outcome starts as go_on, so a pass that throws before it
// returns lets the loop continue. stop_path runs only after a stop outcome.
void run_observer(ObserverState& state, const std::vector<discovery::LocalDevice>& initial,
                  std::shared_ptr<platform::NotificationSink> sink,
                  Receiver<ObserverControl>& control, EventWait& events) {
  start_observer(state, initial, std::move(sink));
  while (true) {
    PassOutcome outcome = PassOutcome::go_on;
    guarded(state, "running the loop", [&] { outcome = run_loop_pass(state, control, events); });
    if (outcome == PassOutcome::stop) break;
  }
  stop_path(state);
}

}  // namespace ambertide::observe
