/*
 * Maps a suggestion's device key to the account's device id. It first asks the cached scan list,
 * and only on a miss reloads the inventory through the given loader and searches again. A
 * successful reload replaces the scan list in AppState, so later lookups see it.
 */
#include "app/device_resolution.h"

#include <utility>
#include <vector>

#include "account/backend_client.h"
#include "app/session_slots.h"

namespace ambertide::app {

using discovery::ScannedDevice;

util::Status reload_inventory(AppState& state, const InventoryLoad& load) {
  if (!load) return util::fail("the device inventory cannot be loaded");
  util::Result<std::vector<ScannedDevice>> devices;
  // Exceptions from the loader are turned into error texts, so a reload never throws.
  try {
    devices = load();
  } catch (const std::exception& e) {
    return util::fail(std::string("could not load the device inventory: ") + e.what());
  } catch (...) {
    return util::fail("could not load the device inventory");
  }
  if (!devices) return util::fail(std::move(devices.error()));
  // The old list is moved out under the lock and freed only when this function returns.
  std::vector<ScannedDevice> previous;  // dropped after the lock
  (void)state.scanned_devices.with([&](std::vector<ScannedDevice>& list) {
    previous = std::exchange(list, std::move(*devices));
  });
  return {};
}

DeviceResolution resolve_backend_device(AppState& state, std::string_view device_key,
                                        const InventoryLoad& load) {
  // A cached hit returns at once without reloading.
  if (auto id = lookup_linked_device_id(state, device_key))
    return {DeviceResolution::Kind::linked, std::move(*id), false};

  // The load has forgotten an expired session itself; only its verdict matters here.
  const auto loaded = reload_inventory(state, load);
  // A reload that failed for another reason still falls through, so the list it left behind
  // decides.
  if (!loaded && account::is_session_expired(loaded.error()))
    return {DeviceResolution::Kind::no_scan_list, {}, true};

  // Three layers: a failed with means the slot is poisoned; an empty outer optional means the list
  // is empty; an empty inner optional means the key is on the list but not linked.
  auto found = state.scanned_devices.with(
      [&](std::vector<ScannedDevice>& list) -> std::optional<std::optional<std::string>> {
        if (list.empty()) return std::nullopt;
        return find_linked_device_id(list, device_key);
      });
  if (!found || !*found) return {DeviceResolution::Kind::no_scan_list, {}, false};
  if (!**found) return {DeviceResolution::Kind::not_linked, {}, false};
  return {DeviceResolution::Kind::linked, std::move(***found), false};
}

}  // namespace ambertide::app
