// The Suggestions view's list: the open suggestions, then the confirmed ones
// the account does not hold yet. Listing marks ready suggestions presented.
#pragma once

#include <vector>

#include "app/app_state.h"
#include "app/inventory_load.h"
#include "app/records.h"
#include "util/result.h"

namespace ambertide::app {

// Open suggestions newest window first, then the waiting confirmations newest
// window first. Signed in with an empty scan list, the inventory is loaded
// first (its failure is dropped) so `needs_device` can be told. Emits nothing.
util::Result<std::vector<SuggestionView>> list_suggestions(AppState& state,
                                                           const InventoryLoad& load_inventory);

}  // namespace ambertide::app
