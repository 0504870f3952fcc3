// The one application state of the process: each slot behind its own lock
// (see guarded.h), plus the observing flag. Created empty before the shell and
// kept until the process ends. Commands go through the helpers of
// app_helpers.h; only the account code writes a slot directly.
//
// Lock order: observer_handle before session. No other two slots are ever
// held together, and no lock is held while calling out.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/guarded.h"
#include "app/tray_handles.h"
#include "discovery/scanned_device.h"
#include "observe/observer_handle.h"
#include "store/prune_gate.h"

namespace ambertide::app {

// The signed-in session; kept only in memory.
struct LiveSession {
  std::string access_token;   // bearer token of every backend request
  std::string refresh_token;  // persisted in the stored session
  std::string user_id;        // salt of identifier hashes and the observer's user key
  std::string email;

  bool operator==(const LiveSession&) const = default;
};

// A browser sign-in in progress. The listener task holds the same flag and
// stops when it turns true.
struct PendingConnection {
  std::string url;
  std::int64_t started_at_ms = 0;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

struct AppState {
  Guarded<std::vector<discovery::ScannedDevice>> scanned_devices;
  Guarded<std::optional<PendingConnection>> pending_sign_in;
  Guarded<std::optional<TrayHandles>> tray;
  Guarded<std::optional<LiveSession>> session;
  Guarded<std::optional<observe::ObserverHandle>> observer_handle;
  // Written only by start_observation and stop_observation; read without a lock.
  std::atomic<bool> observing{false};
  // One prune of the history at a time: the start's, the status command's or the observer's.
  store::PruneGate prune_gate;
};

}  // namespace ambertide::app
