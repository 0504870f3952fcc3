#include "app/session_expiry.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "account/backend_client.h"
#include "app/observation_control.h"
#include "app/paths.h"

namespace ambertide::app {

namespace {

// The stored session's file in the application folder.
constexpr char session_file_name[] = "session.bin";

enum class SlotHeld { failed_session, other_session, nothing };

void remove_session_file() {
  auto path = app_data_file_path(session_file_name);
  if (!path) return;
  std::error_code ignored;
  std::filesystem::remove(*path, ignored);
}

}  // namespace

void forget_session_if_expired(AppState& state, std::string_view error,
                               std::string_view failed_access_token) {
  if (!account::is_session_expired(error)) return;
  std::optional<LiveSession> dropped;  // released after the lock
  auto held = state.session.with([&](std::optional<LiveSession>& slot) {
    if (!slot) return SlotHeld::nothing;
    if (slot->access_token != failed_access_token) return SlotHeld::other_session;
    dropped = std::exchange(slot, std::nullopt);
    return SlotHeld::failed_session;
  });
  // An empty slot means the failed session was forgotten already (sign-out or
  // an earlier 401 removed its file), and a sign-in may be about to set the
  // file it just wrote: leave that alone. A poisoned slot cannot say whose
  // session is live, so the expiry goes ahead with the file.
  if (!held) {
    remove_session_file();
    return;
  }
  if (*held != SlotHeld::failed_session) return;
  push_user_key_to_observer(state);
  remove_session_file();
}

}  // namespace ambertide::app
