#include "app/session_expiry.h"

#include <optional>
#include <utility>

#include "app/observation_control.h"
#include "app/session_file.h"

namespace ambertide::app {

void forget_session_if_expired(AppState& state, std::string_view error,
                               std::string_view failed_access_token) {
  if (error != "SESSION_EXPIRED") return;
  std::optional<LiveSession> dropped;
  auto cleared = state.session.with([&](std::optional<LiveSession>& slot) {
    if (!slot || slot->access_token != failed_access_token) return false;
    dropped = std::exchange(slot, std::nullopt);
    return true;
  });
  // A poisoned slot cannot be compared; the file goes as for any expiry.
  if (cleared && !*cleared) return;
  (void)remove_stored_session();
  push_user_key_to_observer(state);
}

}  // namespace ambertide::app
