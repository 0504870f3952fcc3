/*
 * Reads one suggestion into its page view, then decides needs_device from the session and the
 * linked-device lookup once the store has closed.
 */
#include "app/suggestion_lookup.h"

#include <optional>
#include <utility>

#include "app/session_slots.h"
#include "app/store_access.h"
#include "app/suggestion_view.h"

namespace ambertide::app {

util::Result<SuggestionView> suggestion_view_by_id(AppState& state, std::int64_t id) {
  std::optional<suggest::Candidate> candidate;
  {
    auto store = open_observation_store();
    if (!store) return util::fail(store.error());
    auto loaded = load_candidate(*store, id);
    if (!loaded) return util::fail(loaded.error());
    candidate = std::move(*loaded);
  }  // the store is closed before the state's locks are taken
  const bool signed_in = current_session(state).has_value();
  // Signed out, the lookup is skipped and needs_device is false.
  const bool needs_device =
      signed_in && !lookup_linked_device_id(state, candidate->device_key).has_value();
  return suggestion_view(*candidate, needs_device);
}

}  // namespace ambertide::app
