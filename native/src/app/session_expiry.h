// Signing out after the backend refused a session's token. A request can end
// after the user signed in again, so only the session that still holds the
// token which failed is dropped: a newer session and its stored file stay.
#pragma once

#include <string_view>

#include "app/app_state.h"

namespace ambertide::app {

inline constexpr char stored_session_file_name[] = "session.bin";

// Acts only on exactly "SESSION_EXPIRED": clears the live session when it
// holds `failed_token` (or none is left) and then removes the stored session
// file; a live session with another token keeps both. Failures are ignored.
void forget_session_if_expired(AppState& state, std::string_view error,
                               std::string_view failed_token);

}  // namespace ambertide::app
