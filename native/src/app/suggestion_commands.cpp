/*
 * Implements the suggestion commands over a store opened for each call. The count and the detail
 * only read. Reject, dismiss and recheck write, then tell the page and the tray the fresh open
 * count. Each writing command closes its store in an inner scope before notifying, because the
 * count and the returned view each open a store of their own. Any error from opening, loading or
 * updating returns at once and skips the notification.
 */
#include "app/suggestion_commands.h"

#include <array>
#include <utility>

#include "app/notify.h"
#include "app/store_access.h"
#include "app/suggestion_lookup.h"
#include "app/suggestion_view.h"
#include "store/signal.h"
#include "suggest/candidate_store.h"
#include "suggest/pipeline.h"

namespace ambertide::app {

using suggest::CandidateStatus;

util::Result<std::uint64_t> suggestions_count() {
  auto store = open_observation_store();
  if (!store) return util::fail(store.error());
  return suggest::count_open_candidates(*store);
}

util::Result<SuggestionDetail> suggestion_detail(std::int64_t id) {
  auto store = open_observation_store();
  if (!store) return util::fail(store.error());
  // An unknown id fails here with the not-found error, before any evidence is read.
  auto candidate = load_candidate(*store, id);
  if (!candidate) return util::fail(candidate.error());
  auto evidence = suggest::candidate_evidence(*store, id);
  if (!evidence) return util::fail(evidence.error());
  return suggestion_detail(*candidate, std::move(*evidence));
}

util::Result<SuggestionView> resolve_suggestion(CommandContext& context, std::int64_t id,
                                                CandidateStatus status, const char* resolution) {
  {
    // The scope ends before notifying and rereading, so this store is closed when those open their
    // own.
    auto store = open_observation_store();
    if (!store) return util::fail(store.error());
    auto candidate = load_candidate(*store, id);
    if (!candidate) return util::fail(candidate.error());
    // A suggestion that is already closed skips the update but still gets the notification and its
    // current view.
    if (suggest::is_open_status(candidate->status)) {
      static constexpr std::array open = {CandidateStatus::ready, CandidateStatus::presented};
      // Only while still open: the observer may have expired it meanwhile.
      auto updated = suggest::update_candidate(*store, id, open, status, store::now_ms(),
                                               suggest::CandidateUpdate{.resolution = resolution});
      if (!updated) return util::fail(updated.error());
    }
  }
  // open_suggestion_count falls back to 0 on a store error, so a failed count still notifies, with
  // zero.
  notify_suggestions_changed(context.app, context.state, open_suggestion_count());
  // The answer is read again from the store, so it shows the status as stored, including one
  // another writer set.
  return suggestion_view_by_id(context.state, id);
}

util::Result<SuggestionView> reject_suggestion(CommandContext& context, std::int64_t id) {
  return resolve_suggestion(context, id, CandidateStatus::rejected, resolution_rejected);
}

util::Result<SuggestionView> dismiss_suggestion(CommandContext& context, std::int64_t id) {
  return resolve_suggestion(context, id, CandidateStatus::dismissed, resolution_later);
}

util::Result<RecheckResult> recheck_suggestions(CommandContext& context) {
  suggest::PersistCounts counts;
  {
    auto store = open_observation_store();
    if (!store) return util::fail(store.error());
    // The rules run again over the stored history at the current time; the returned counts become
    // the answer's checked, created and merged.
    auto rechecked = suggest::recheck_candidates(*store, store::now_ms());
    if (!rechecked) return util::fail(rechecked.error());
    counts = *rechecked;
  }
  // Notifies even when nothing was created or merged.
  notify_suggestions_changed(context.app, context.state, open_suggestion_count());
  return RecheckResult{
      .checked = counts.checked, .created = counts.created, .merged = counts.merged};
}

}  // namespace ambertide::app
