// Signing out when the backend says the session expired. A request answered
// 401 carried some access token; the live session is cleared (and the stored
// one removed) only while it still holds that token, so a request that failed
// with an old token never signs out a session made after it was sent.
#pragma once

#include <string_view>

#include "app/app_state.h"

namespace ambertide::app {

// Nothing unless `error` is exactly "SESSION_EXPIRED"; every failure inside is ignored.
void forget_session_if_expired(AppState& state, std::string_view error,
                               std::string_view failed_access_token);

}  // namespace ambertide::app
