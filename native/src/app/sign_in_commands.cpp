/*
 * Reads and cancels the pending sign-in through its locked slot; the read copies out only the url
 * and the start time, so the rest of the record stays behind the lock.
 */
#include "app/sign_in_commands.h"

#include "app/session_slots.h"

namespace ambertide::app {

util::Result<std::optional<PendingConnectionInfo>> pending_connection(AppState& state) {
  return state.pending_sign_in.with(
      [](std::optional<PendingConnection>& slot) -> std::optional<PendingConnectionInfo> {
        if (!slot) return std::nullopt;
        return PendingConnectionInfo{.url = slot->url, .started_at_ms = slot->started_at_ms};
      });
}

void cancel_connection(AppState& state) {
  cancel_pending_connection(state);
}

}  // namespace ambertide::app
