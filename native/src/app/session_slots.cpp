/*
 * Reaches three locked slots of AppState through their with() calls, each lambda running under
 * that slot's lock. Anything being dropped (the old session, the old scan list, the old pending
 * sign-in) is first moved into a local, so its destructor runs after the lock is released. The
 * scan helpers find devices by key and only ever touch the first match.
 */
#include "app/session_slots.h"

#include <algorithm>
#include <utility>

#include "discovery/identity.h"

namespace ambertide::app {

using discovery::DeviceAddState;
using discovery::ScannedDevice;

util::Result<LiveSession> current_session(AppState& state) {
  // The lambda returns the optional by value, so only a copy leaves the lock; the outer result
  // fails only on a poisoned slot.
  auto copy = state.session.with([](std::optional<LiveSession>& slot) { return slot; });
  if (!copy) return util::fail(copy.error());
  if (!*copy) return util::fail("SIGNED_OUT");
  return std::move(**copy);
}

util::Status set_session(AppState& state, std::optional<LiveSession> session) {
  // The previous session is moved out and dropped after the lock is released.
  std::optional<LiveSession> previous;
  return state.session.with([&](std::optional<LiveSession>& slot) {
    previous = std::exchange(slot, std::move(session));
  });
}

std::string observer_user_key(AppState& state) {
  // Both a poisoned slot and signed out fall back to the placeholder key.
  if (auto session = current_session(state)) return std::move(session->user_id);
  return std::string(discovery::signed_out_user_key());
}

void clear_scan_cache(AppState& state) {
  std::vector<ScannedDevice> dropped;
  (void)state.scanned_devices.with([&](std::vector<ScannedDevice>& list) { dropped.swap(list); });
}

void mark_scan_entry_added(AppState& state, std::string_view key, std::string linked_id,
                           bool matched) {
  (void)state.scanned_devices.with([&](std::vector<ScannedDevice>& list) {
    auto entry = std::ranges::find(list, key, &ScannedDevice::key);
    // A key with no entry leaves the list unchanged and reports nothing.
    if (entry == list.end()) return;
    entry->linked_device_id = std::move(linked_id);
    entry->state = matched ? DeviceAddState::added_matched : DeviceAddState::added_needs_product;
  });
}

std::optional<std::string> find_linked_device_id(std::span<const ScannedDevice> devices,
                                                 std::string_view key) {
  auto entry = std::ranges::find(devices, key, &ScannedDevice::key);
  // An entry that is found but not yet added answers none, as a missing one does.
  if (entry == devices.end() || !discovery::is_added(entry->state)) return std::nullopt;
  return entry->linked_device_id;
}

std::optional<std::string> lookup_linked_device_id(AppState& state, std::string_view key) {
  auto found = state.scanned_devices.with(
      [&](std::vector<ScannedDevice>& list) { return find_linked_device_id(list, key); });
  return found ? std::move(*found) : std::nullopt;
}

void clear_pending_connection(AppState& state) {
  std::optional<PendingConnection> dropped;
  (void)state.pending_sign_in.with(
      [&](std::optional<PendingConnection>& slot) { dropped.swap(slot); });
}

void cancel_pending_connection(AppState& state) {
  (void)state.pending_sign_in.with([](std::optional<PendingConnection>& slot) {
    if (slot && slot->cancel) slot->cancel->store(true);
  });
}

}  // namespace ambertide::app
