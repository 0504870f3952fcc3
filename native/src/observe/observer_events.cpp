// What the observer makes of each event of its event channel.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "discovery/interface_path.h"
#include "observe/observer_loop.h"
#include "observe/observer_steps.h"
#include "observe/rescan.h"
#include "util/saturating.h"

namespace ambertide::observe {

namespace {

void queue_signal(ObserverState& state, const std::string& key, store::Signal signal) {
  // The signal is marked against the last resume time before it is coalesced under the key with
  // any signal already pending for that key.
  coalesce_pending_signal(state.queue, key,
                          mark_after_resume(std::move(signal), state.resume_time));
}

void on_device_interface(ObserverState& state, const DeviceInterface& event, std::int64_t t) {
  // Bluetooth radio interfaces give only an availability signal; the key includes the state, so an
  // arrival and a removal are coalesced under different keys.
  if (event.interface_class == bthport_device_interface_class) {
    const nlohmann::json detail = {{"available", event.arrived}};
    queue_signal(state, event.arrived ? "bt-adapter:true" : "bt-adapter:false",
                 build_signal(store::SignalKind::bluetooth_state_changed, store::source::bluetooth,
                              event.at, detail));
    return;
  }
  const bool monitor_class = event.interface_class == monitor_device_interface_class;
  const auto device = discovery::parse_interface_path(event.symbolic_link);
  if (!device) {
    // An unreadable path still triggers a display reread when it belongs to the monitor interface
    // class; any other unreadable path is ignored.
    if (monitor_class) state.timers.display_due = util::sat_add(t, display_reread_delay_ms);
    return;
  }
  const bool usb = device->bus == discovery::BusKind::usb;
  const bool display = device->bus == discovery::BusKind::display;
  const bool hid_with_ids = device->bus == discovery::BusKind::hid && device->vid && device->pid;
  // Only USB devices, display devices and HID devices with both vendor and product ids go further;
  // all other interfaces are dropped.
  if (!usb && !display && !hid_with_ids) return;
  if (monitor_class || display) {
    // Display changes are found by rereading the configuration, not from the notification, and
    // each event pushes the reread later, so a burst of events leads to a single reread.
    state.timers.display_due = util::sat_add(t, display_reread_delay_ms);
    return;
  }
  handle_device_notification(event.arrived, event.symbolic_link, event.at, state.index, state.queue,
                             state.resume_time);
  if (event.arrived) state.arrived_paths.push_back(event.symbolic_link);
  // Unlike the display timer, the rescan deadline is set only when none is pending, so a steady
  // stream of arrivals cannot postpone the rescan forever.
  if (!state.timers.rescan_due) state.timers.rescan_due = util::sat_add(t, rescan_delay_ms);
}

void on_suspended(ObserverState& state, const Suspended& event, std::int64_t t) {
  // Pending arrivals are rescanned first, and then every pending signal is released at once,
  // before the suspend itself is recorded.
  if (!state.arrived_paths.empty()) rescan_devices(state, t);
  record_and_read(state, release_all_pending(std::exchange(state.queue.entries, {})));
  record_and_read(state, {build_signal(store::SignalKind::system_suspended, store::source::power,
                                       event.at, nlohmann::json::object())});
  // last_alive is written at suspend time, which is what detect_lifecycle compares with last_stop
  // if the machine never resumes cleanly.
  write_meta_time(state, "last_alive", event.at);
}

void on_resumed(ObserverState& state, const Resumed& event, std::int64_t t) {
  record_and_read(state, {build_signal(store::SignalKind::system_resumed, store::source::power,
                                       event.at, nlohmann::json::object())});
  // Setting resume_time marks signals queued after this point, and the new deadlines replace any
  // earlier pending ones with the resume delays.
  state.resume_time = event.at;
  state.timers.display_due = util::sat_add(t, resume_display_delay_ms);
  state.timers.rescan_due = util::sat_add(t, resume_rescan_delay_ms);
}

void on_network_adapter(ObserverState& state, const NetworkAdapter& event) {
  // The first report of an adapter is recorded and always signalled; later reports with an
  // unchanged state are dropped.
  const auto [entry, inserted] = state.adapters.try_emplace(event.luid, event.up);
  if (!inserted) {
    if (entry->second == event.up) return;
    entry->second = event.up;
  }
  const nlohmann::json detail = {
      {"adapter", event.adapter_name}, {"adapter_type", event.adapter_type}, {"up", event.up}};
  // The key combines the adapter's luid and its state, so up and down reports of one adapter are
  // coalesced separately.
  const std::string key = "net:" + std::to_string(event.luid) + ":" + (event.up ? "true" : "false");
  queue_signal(state, key,
               build_signal(store::SignalKind::network_adapter_state_changed,
                            store::source::network, event.at, detail));
}

}  // namespace

void handle_event(ObserverState& state, const ObserverEvent& event) {
  guarded(state, "handling an event", [&] {
    // Timers are scheduled from the observer's own clock, while signals carry the event's own
    // time.
    const std::int64_t t = state.now();
    std::visit(
        [&](const auto& e) {
          using T = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<T, DeviceInterface>) {
            on_device_interface(state, e, t);
          } else if constexpr (std::is_same_v<T, DisplayChanged>) {
            state.timers.display_due = util::sat_add(t, display_reread_delay_ms);
          } else if constexpr (std::is_same_v<T, Suspended>) {
            on_suspended(state, e, t);
          } else if constexpr (std::is_same_v<T, Resumed>) {
            on_resumed(state, e, t);
          } else if constexpr (std::is_same_v<T, NetworkAdapter>) {
            on_network_adapter(state, e);
          } else if constexpr (std::is_same_v<T, WatcherError>) {
            // Watcher errors are only logged; any variant alternative not tested here passes
            // through every branch and does nothing.
            log_watcher(state, e.at, e.watcher, e.message);
          }
        },
        event);
  });
}

}  // namespace ambertide::observe
