/*
 * Confirms one suggestion, as proposed or with the user's adjustment. A suggestion confirmed
 * earlier only has its upload retried. An open one, when a session is live, first gets its backend
 * device resolved and the account checked for overlapping events; an overlap suppresses it and
 * fails the command. Otherwise the user's values, a new event id and the confirmed status are
 * written in one update that is allowed only from an open status. Only when that update changed
 * the row is the event uploaded at once, and every path that returns a view first emits the new
 * open-suggestion count.
 */
#include "app/confirm_suggestion.h"

#include <optional>
#include <string>
#include <utility>

#include "account/backend_client.h"
#include "app/confirmed_upload.h"
#include "app/device_resolution.h"
#include "app/identifiers.h"
#include "app/notify.h"
#include "app/session_expiry.h"
#include "app/session_slots.h"
#include "app/store_access.h"
#include "app/suggestion_lookup.h"
#include "store/signal.h"
#include "util/saturating.h"

namespace ambertide::app {

using suggest::Candidate;
using suggest::CandidateStatus;

namespace {

// Each call opens its own store handle; a store that cannot be opened fails with the store's error
// text.
util::Result<Candidate> read_candidate(std::int64_t id) {
  auto store = open_observation_store();
  if (!store) return util::fail(store.error());
  return load_candidate(*store, id);
}

// Emits "suggestions-changed" with the current open count; it runs before every returned view and
// after a suppression.
void notify(platform::AppHandle& app, AppState& state) {
  notify_suggestions_changed(app, state, open_suggestion_count());
}

// Notifies first, then reads the view back by id, so the answer shows the row as it is after this
// command.
util::Result<SuggestionView> answer(platform::AppHandle& app, AppState& state, std::int64_t id) {
  notify(app, state);
  return suggestion_view_by_id(state, id);
}

// Step after the record: upload the event now. Only a store that cannot be
// opened or read fails the command; backend failures leave it waiting.
util::Status upload_now(AppState& state, const account::ServiceConfig& config,
                        const LiveSession& session, std::int64_t id, const std::string& device_id) {
  // Re-reads the row instead of taking the caller's copy, so the event is built from the values
  // and event id just written.
  auto candidate = read_candidate(id);
  if (!candidate) return util::fail(candidate.error());
  auto event = confirmed_event_fields(*candidate, device_id);
  // A row without event fields does not fail the command; it keeps no upload mark.
  if (!event) return {};
  account::BackendClient client(config, session.access_token);
  auto saved = save_troubleshooting_event(client, session, *event);
  if (!saved) {
    // A refused save can sign out the session whose token expired, yet the command still succeeds
    // with the record kept.
    forget_session_if_expired(state, saved.error(), session.access_token);
    return {};
  }
  auto store = open_observation_store();
  if (!store) return util::fail(store.error());
  (void)suggest::mark_candidate_uploaded(*store, id, store::now_ms());
  return {};
}

}  // namespace

util::Result<SuggestionView> confirm_suggestion(platform::AppHandle& app, AppState& state,
                                                const account::ServiceConfig& config,
                                                std::int64_t id,
                                                const suggest::Adjustment& adjustment,
                                                const InventoryLoad& load_inventory) {
  // The adjustment is checked before anything is read, and its error text is returned as it is.
  if (auto valid = suggest::validate_adjustment(adjustment); !valid)
    return util::fail(valid.error());

  auto candidate = read_candidate(id);
  if (!candidate) return util::fail(candidate.error());

  std::optional<LiveSession> session;
  // The session is copied once, and every backend step below uses this copy.
  if (auto live = current_session(state)) session = std::move(*live);

  // Confirmed earlier: a retry of its upload, never a second confirmation.
  if (suggest::is_confirmed_status(candidate->status)) {
    // Only a confirmation without an upload mark is retried, and only with a session; the retry's
    // outcome is ignored, so a repeated confirm still answers with the view.
    if (!candidate->uploaded_at && session)
      (void)upload_confirmed_candidate(state, config, *session, *candidate, load_inventory);
    return answer(app, state, id);
  }
  // Any status that is neither confirmed nor open fails with "SUGGESTION_RESOLVED".
  if (!suggest::is_open_status(candidate->status)) return util::fail("SUGGESTION_RESOLVED");

  // These seconds are used for the overlap check: 25 adjusted minutes give 25 × 60 = 1500 through
  // a saturating multiply. With no minutes, the candidate's effective seconds are used.
  const std::int64_t seconds = adjustment.minutes ? util::sat_mul(*adjustment.minutes, 60)
                                                  : suggest::effective_seconds(*candidate);

  std::optional<std::string> device_id;
  // A signed-out confirmation skips device resolution and is recorded without an upload.
  if (session) {
    auto device = resolve_backend_device(state, candidate->device_key, load_inventory);
    // Only not_linked fails; no_scan_list leaves device_id empty, so the confirmation is recorded
    // but not uploaded now.
    if (device.kind == DeviceResolution::Kind::not_linked) return util::fail("DEVICE_NOT_ADDED");
    if (device.kind == DeviceResolution::Kind::linked) device_id = std::move(device.device_id);
  }

  if (session && device_id) {
    auto verdict =
        find_overlapping_events(state, config, *session, *device_id, *candidate, seconds);
    // A failed overlap check (including an expired session) does not block the record; dropping
    // the device id only skips the immediate upload.
    if (!verdict) {
      device_id.reset();  // recorded below, uploaded by a later run
    } else if (*verdict) {
      auto store = open_observation_store();
      if (!store) return util::fail(store.error());
      // The verdict text is stored as the resolution, and the suppression is allowed only from an
      // open status.
      auto suppressed = suppress_candidate(*store, id, suggest::open_statuses, **verdict);
      if (!suppressed) return util::fail(suppressed.error());
      notify(app, state);
      return util::fail("SUGGESTION_OVERLAPS");
    }
  }

  // Every new confirmation gets a fresh id, and later upload attempts reuse the id stored with it.
  auto event_id = new_uuid_v4();
  if (!event_id) return util::fail(event_id.error());
  suggest::CandidateUpdate update;
  if (adjustment.minutes) update.user_seconds = util::sat_mul(*adjustment.minutes, 60);
  update.user_category = adjustment.category;
  update.user_outcome = adjustment.outcome;
  update.event_id = std::move(*event_id);
  // Any non-empty adjustment makes the status confirmed_edited.
  const auto status = suggest::is_empty_adjustment(adjustment) ? CandidateStatus::confirmed
                                                               : CandidateStatus::confirmed_edited;
  bool changed = false;
  {
    auto store = open_observation_store();
    if (!store) return util::fail(store.error());
    // The update is guarded by the open statuses: if the row was resolved in the meantime it
    // returns false and nothing is uploaded.
    auto updated = suggest::update_candidate(*store, id, suggest::open_statuses, status,
                                             store::now_ms(), update);
    if (!updated) return util::fail(updated.error());
    changed = *updated;
  }

  // The upload needs the row change, a session and a linked device all at once.
  if (changed && session && device_id) {
    // Only a store failure inside upload_now reaches this point; backend failures come back as
    // success.
    if (auto uploaded = upload_now(state, config, *session, id, *device_id); !uploaded)
      return util::fail(uploaded.error());
  }
  return answer(app, state, id);
}

}  // namespace ambertide::app
