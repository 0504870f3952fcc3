/*
 * Serves the observation switch, its status and the clearing of history. It works over the
 * observation store and over the observer handle and flags kept in AppState. Each command opens
 * the store in its own block, so the store is closed before the observer is started or stopped,
 * the tray refreshed or an event emitted. observation_status combines several sources: a snapshot
 * of the observer slot, the stored "enabled" row, counts for the last day and in total, the
 * store's size and the retention constant. apply_observation writes the setting, starts or stops
 * the observer, then reads the status again for the tray and the event. tray_actions hands the
 * same path to the tray menu.
 */
#include "app/observation_commands.h"

#include <optional>

#include "app/events.h"
#include "app/notify.h"
#include "app/observation_control.h"
#include "app/store_access.h"
#include "app/tray_refresh.h"
#include "store/signal.h"
#include "store/signal_records.h"

namespace ambertide::app {

namespace {

// Snapshot of the observer slot: not active and no start time when the slot is empty.
struct RunningObserver {
  bool active = false;
  std::optional<std::int64_t> since;
};

RunningObserver running_observer(AppState& state) {
  // The slot is read inside the call, and only the copied flag and start time leave it.
  auto running = state.observer_handle.with([](std::optional<observe::ObserverHandle>& slot) {
    RunningObserver observer;
    if (slot) {
      observer.active = true;
      observer.since = slot->started_at();
    }
    return observer;
  });
  return running.value_or(RunningObserver{});  // poisoned: not running
}

}  // namespace

util::Result<ObservationStatus> observation_status(AppState& state) {
  // Runs before the store is opened, so the counts below come from the pruned history.
  startup_maintenance(state.prune_gate);
  auto store = open_observation_store();
  if (!store) return util::fail(store.error());

  ObservationStatus status;
  const RunningObserver observer = running_observer(state);
  status.active = observer.active;
  status.since = observer.since;

  auto enabled = store::read_meta(*store, "enabled");
  if (!enabled) return util::fail(enabled.error());
  // Enabled only when the row exists and is exactly "1"; a missing row, "0" or any other text
  // reads as off.
  status.enabled = *enabled && **enabled == "1";

  const std::int64_t now = store::now_ms();
  // Worked example: with now at 1,000,000,000,000 the window starts at 999,913,600,000.
  auto recent = store::count_signals_since(*store, now - day_ms);
  if (!recent) return util::fail(recent.error());
  status.count_24h = *recent;
  // A start of 0 counts every signal with a non-negative timestamp.
  auto total = store::count_signals_since(*store, 0);
  if (!total) return util::fail(total.error());
  status.count_total = *total;

  status.db_bytes = store::store_size_bytes(*store);
  status.retention_days = observation_retention_days;
  return status;
}

util::Result<ObservationStatus> apply_observation(CommandContext& context, bool enabled) {
  {
    auto store = open_observation_store();
    if (!store) return util::fail(store.error());
    if (auto written = store::write_meta(*store, "enabled", enabled ? "1" : "0"); !written)
      return util::fail(written.error());
  }
  if (enabled) {
    // Uses the context's observer services when it has them, else the overload without them.
    auto started = context.observer_services
                       ? start_observation(context.app, context.state, context.observer_services)
                       : start_observation(context.app, context.state);
    if (!started) return util::fail(started.error());
  } else {
    stop_observation(context.state);
  }

  auto status = observation_status(context.state);
  if (!status) return util::fail(status.error());
  // The tray is given whether the observer actually runs (status->active), not the requested
  // value.
  refresh_tray(context.app, context.state, status->active, open_suggestion_count());
  (void)context.app.emit(event::observation_changed, event::observation_changed_payload(*status));
  return status;
}

util::Result<ObservationStatus> set_observation(CommandContext& context, bool enabled) {
  return apply_observation(context, enabled);
}

util::Result<ObservationStatus> clear_observations(CommandContext& context) {
  {
    auto store = open_observation_store();
    if (!store) return util::fail(store.error());
    if (auto cleared = store::clear_observations_store(*store); !cleared)
      return util::fail(cleared.error());
  }
  // The observer is reset only after the store was cleared successfully; a failed clear returns
  // before this point.
  reset_observer(context.state);
  notify_suggestions_changed(context.app, context.state, open_suggestion_count());
  // Read after the clear, so the counts reflect the emptied history.
  return observation_status(context.state);
}

TrayActions tray_actions(CommandContext& context) {
  // The item's state comes from the stored setting. The apply callback keeps a reference to
  // context and drops the returned status, passing on only success or the error text.
  return TrayActions{
      .observation_enabled = [] { return observation_enabled(); },
      .apply_observation = [&context](bool enabled) -> util::Status {
        auto status = apply_observation(context, enabled);
        if (!status) return util::fail(status.error());
        return {};
      },
  };
}

}  // namespace ambertide::app
