/*
 * Starts, stops and feeds the single observer whose handle sits in the guarded observer_handle
 * slot of the application state. Starting fills the slot only when it is empty, and only after
 * spawning succeeds. Stopping swaps the handle out under the lock and joins the observer outside
 * it. The push and reset calls send to a running observer and do nothing while the slot is empty.
 * Locks are only ever nested as observer_handle then session, so push_user_key_to_observer reads
 * the key before it takes the observer lock.
 */
#include "app/observation_control.h"

#include <optional>
#include <utility>

#include "app/notify.h"
#include "app/paths.h"
#include "app/session_slots.h"
#include "observe/system_services.h"

namespace ambertide::app {

using observe::ObserverHandle;
using Slot = std::optional<ObserverHandle>;

util::Status start_observation(platform::AppHandle& app, AppState& state) {
  // The default factory supplies this computer's own services; tests use the overload below.
  return start_observation(app, state, [] { return observe::make_system_observer_services(); });
}

util::Status start_observation(platform::AppHandle& app, AppState& state,
                               const ObserverServicesFactory& make_services) {
  // The lambda runs under the slot's lock, so two concurrent starts cannot both spawn an observer.
  auto started = state.observer_handle.with([&](Slot& slot) -> util::Status {
    if (slot) return {};  // already running: nothing changes
    // This also creates the application data folder when it is missing.
    auto path = app_data_file_path("observations.sqlite");
    if (!path) return util::fail(path.error());

    observe::ObserverConfig config;
    config.store_path = std::move(*path);
    // Takes the session lock inside this one: observer_handle, then session.
    config.user_key = observer_user_key(state);
    // The notifier captures app and state by reference, so it is only valid while the observer
    // runs.
    config.change_notifier = [&app, &state](std::uint64_t open_count) {
      notify_suggestions_changed(app, state, open_count);
    };
    config.retention_days = observe::default_retention_days;
    config.prune_gate = state.prune_gate;

    // The slot is filled only after a successful spawn, so a failed start leaves it empty and a
    // later start can retry.
    auto handle = observe::spawn_observer(std::move(config), {}, make_services());
    if (!handle) return util::fail(handle.error());
    slot.emplace(std::move(*handle));
    // The flag is set only once the handle is stored.
    state.observing.exchange(true);
    return {};
  });
  // The first check is a failure of the guarded slot itself; the second is the lambda's own
  // status.
  if (!started) return util::fail(started.error());
  return *started;
}

void stop_observation(AppState& state) {
  Slot taken;
  (void)state.observer_handle.with([&](Slot& slot) { taken.swap(slot); });
  // The flag is cleared even when no observer was running.
  state.observing.exchange(false);
  // Stopping waits for the observer thread, so it happens outside the lock.
  if (taken) observe::stop_observer(std::move(*taken));
}

void push_user_key_to_observer(AppState& state) {
  std::string key = observer_user_key(state);  // before the observer lock: never nested that way
  (void)state.observer_handle.with([&](Slot& slot) {
    if (slot) observe::send_user_key(*slot, std::move(key));
  });
}

void push_inventory_to_observer(AppState& state,
                                const std::vector<discovery::LocalDevice>& devices) {
  (void)state.observer_handle.with([&](Slot& slot) {
    if (slot) observe::send_device_list(*slot, devices);
  });
}

void reset_observer(AppState& state) {
  (void)state.observer_handle.with([](Slot& slot) {
    if (slot) observe::send_reset(*slot);
  });
}

}  // namespace ambertide::app
