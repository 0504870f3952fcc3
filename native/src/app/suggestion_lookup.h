// One stored suggestion as the page shows it, read afresh from the database.
#pragma once

#include <cstdint>

#include "app/app_state.h"
#include "app/records.h"
#include "util/result.h"

namespace ambertide::app {

// Opens the store for the read only. `needs_device` is true when signed in and
// the latest scan against the account has no linked device for the
// suggestion's key; signed out it is always false. "SUGGESTION_NOT_FOUND"
// when no suggestion has the id.
util::Result<SuggestionView> suggestion_view_by_id(AppState& state, std::int64_t id);

}  // namespace ambertide::app
