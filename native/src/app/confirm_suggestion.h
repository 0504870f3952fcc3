// Confirming a suggestion, as proposed or adjusted: the confirmation is
// checked against the account's events, recorded under a new event id and,
// when the account and the device are reachable, uploaded at once. What
// cannot be uploaded now waits for the next upload run.
#pragma once

#include <cstdint>

#include "account/service_config.h"
#include "app/app_state.h"
#include "app/inventory_load.h"
#include "app/records.h"
#include "platform/app_handle.h"
#include "suggest/adjustment.h"
#include "util/result.h"

namespace ambertide::app {

// The suggestion's view after the confirmation, or "ADJUST_..." codes,
// "SUGGESTION_NOT_FOUND", "SUGGESTION_RESOLVED", "DEVICE_NOT_ADDED",
// "SUGGESTION_OVERLAPS" (the suggestion is then suppressed), or a store or
// random-source text. A failed upload after the record is silent.
// "suggestions-changed" is emitted whenever the suggestion changed.
util::Result<SuggestionView> confirm_suggestion(platform::AppHandle& app, AppState& state,
                                                const account::ServiceConfig& config,
                                                std::int64_t id,
                                                const suggest::Adjustment& adjustment,
                                                const InventoryLoad& load_inventory);

}  // namespace ambertide::app
