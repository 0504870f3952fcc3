// The live session, the latest scan against the account and the sign-in in
// progress, as commands reach them. A poisoned slot is reported only by
// current_session and set_session; everywhere else it counts as empty.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "util/result.h"

namespace ambertide::app {

// A copy of the session; "SIGNED_OUT" without one.
util::Result<LiveSession> current_session(AppState& state);
// Replaces the session (none signs out). On a poisoned slot the given session is dropped.
util::Status set_session(AppState& state, std::optional<LiveSession> session);
// The user_id while signed in, else the signed-out placeholder salt.
std::string observer_user_key(AppState& state);

void clear_scan_cache(AppState& state);
// Only the first entry with the key is updated; later ones keep their state.
void mark_scan_entry_added(AppState& state, std::string_view key, std::string linked_id,
                           bool matched);
// The first entry with the key decides: its linked id when it is added.
std::optional<std::string> find_linked_device_id(std::span<const discovery::ScannedDevice> devices,
                                                 std::string_view key);
std::optional<std::string> lookup_linked_device_id(AppState& state, std::string_view key);

void clear_pending_connection(AppState& state);
// Asks the listener of the pending attempt to stop; the record stays.
void cancel_pending_connection(AppState& state);

}  // namespace ambertide::app
