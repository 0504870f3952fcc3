/*
 * Builds the Suggestions list in two steps. read_and_present reads the open and the waiting
 * candidates from one store and marks the ready ones presented. list_suggestions then turns both
 * groups into views, open first. Whether a view needs a device is judged against a copy of the
 * scanned-device list, taken after the store has closed.
 */
#include "app/suggestion_list.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/device_resolution.h"
#include "app/session_slots.h"
#include "app/store_access.h"
#include "app/suggestion_view.h"
#include "store/signal.h"

namespace ambertide::app {

using discovery::ScannedDevice;
using suggest::Candidate;
using suggest::CandidateStatus;

namespace {

// The two groups in display order: open keeps the store's order, and waiting is sorted by window
// end.
struct Listed {
  std::vector<Candidate> open;
  std::vector<Candidate> waiting;
};

util::Result<Listed> read_and_present() {
  auto store = open_observation_store();
  if (!store) return util::fail(store.error());
  auto open = suggest::list_candidates(*store, suggest::open_statuses);
  if (!open) return util::fail(open.error());

  const std::int64_t now = store::now_ms();
  // Only ready candidates are collected; they are marked in one write, and an empty set skips the
  // write entirely.
  std::vector<std::int64_t> ready;
  for (const auto& c : *open)
    if (c.status == CandidateStatus::ready) ready.push_back(c.id);
  if (!ready.empty()) {
    auto marked = suggest::mark_candidates_presented(*store, ready, now);
    if (!marked) return util::fail(marked.error());
    // The answer shows what the page now has in front of it.
    for (auto& c : *open) {
      if (c.status != CandidateStatus::ready) continue;
      c.status = CandidateStatus::presented;
      c.presented_at = now;
    }
  }

  auto waiting = suggest::list_candidates_to_upload(*store);
  if (!waiting) return util::fail(waiting.error());
  // A stable sort keeps the store's order between equal ends: two waiting rows that both end at
  // 5000 stay as listed, below any row ending later.
  std::ranges::stable_sort(*waiting, std::ranges::greater{}, &Candidate::window_end);
  return Listed{std::move(*open), std::move(*waiting)};
}

}  // namespace

util::Result<std::vector<SuggestionView>> list_suggestions(AppState& state,
                                                           const InventoryLoad& load_inventory) {
  const bool signed_in = current_session(state).has_value();
  if (signed_in) {
    auto empty =
        state.scanned_devices.with([](std::vector<ScannedDevice>& list) { return list.empty(); });
    // When the list cannot be read or is empty, the inventory is reloaded so linked devices can be
    // matched; the reload's result is dropped.
    if (!empty || *empty) (void)reload_inventory(state, load_inventory);
  }

  auto listed = read_and_present();
  if (!listed) return util::fail(listed.error());

  // The list is copied out so its lock is released before matching. An unreadable list counts as
  // an empty scan, which marks every suggestion as needing a device when signed in.
  auto devices = state.scanned_devices.with([](std::vector<ScannedDevice>& list) { return list; });
  const std::vector<ScannedDevice> scan =
      devices ? std::move(*devices) : std::vector<ScannedDevice>{};

  std::vector<SuggestionView> views;
  views.reserve(listed->open.size() + listed->waiting.size());
  for (const auto* list : {&listed->open, &listed->waiting}) {
    for (const auto& c : *list) {
      // Signed out, needs_device is always false.
      const bool needs_device = signed_in && !find_linked_device_id(scan, c.device_key);
      views.push_back(suggestion_view(c, needs_device));
    }
  }
  return views;
}

}  // namespace ambertide::app
