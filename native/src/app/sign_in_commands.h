// The browser sign-in in progress as the page sees it, and cancelling it.
#pragma once

#include <optional>

#include "app/app_state.h"
#include "app/records.h"
#include "util/result.h"

namespace ambertide::app {

// None when no sign-in is in progress; a poisoned slot is "internal state was poisoned".
util::Result<std::optional<PendingConnectionInfo>> pending_connection(AppState& state);

// Asks the sign-in task to end its attempt; never fails.
void cancel_connection(AppState& state);

}  // namespace ambertide::app
