// What a "SESSION_EXPIRED" answer does to the account: the live session and
// the stored session file are dropped, so the user shows as signed out.
//
// Only the session that failed is dropped. A request may end long after it was
// sent; meanwhile the user may have signed in again or the session may have
// been refreshed, and a late 401 for the old token must not sign out the new
// session or delete the file that now holds its refresh token.
#pragma once

#include <string_view>

#include "app/app_state.h"

namespace ambertide::app {

// Does nothing unless `error` is exactly "SESSION_EXPIRED". Otherwise clears
// the live session and removes the session file, but only when the live
// session still carries `failed_access_token` (or its slot is poisoned).
// Failures of either step are ignored.
void forget_session_if_expired(AppState& state, std::string_view error,
                               std::string_view failed_access_token);

}  // namespace ambertide::app
