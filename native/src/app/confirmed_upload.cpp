/*
 * Turns one confirmed suggestion into an account event through these steps: resolve the backend
 * device, fetch the device's events within the overlap window, suppress the suggestion on an
 * overlap, otherwise build the event fields, upsert them and mark the row uploaded.
 * confirm_suggestion reuses the overlap check, the field builder and the save directly.
 * upload_confirmed_candidate runs all of the steps for upload runs and folds every failure into
 * pending. A request answered with session expiry goes through forget_session_if_expired and sets
 * the session_expired flag.
 */
#include "app/confirmed_upload.h"

#include <algorithm>
#include <utility>

#include "account/backend_requests.h"
#include "app/device_resolution.h"
#include "app/session_expiry.h"
#include "app/store_access.h"
#include "store/signal.h"
#include "suggest/adjustment.h"
#include "util/saturating.h"

namespace ambertide::app {

using account::BackendClient;
using suggest::Candidate;
using suggest::CandidateStatus;

// For example, with window_start 10,000 ms, window_end 70,000 ms and 90 seconds, the span is
// 90,000 ms and back is -20,000, so the window is [-20,000, 70,000]. With 30 seconds back is
// 40,000 and the start stays 10,000. Negative seconds count as 0.
OverlapWindow overlap_window(const Candidate& candidate, std::int64_t seconds) {
  const std::int64_t span_ms = util::sat_mul(std::max<std::int64_t>(seconds, 0), 1000);
  const std::int64_t back = util::sat_sub(candidate.window_end, span_ms);
  return {std::min(back, candidate.window_start), candidate.window_end};
}

std::vector<account::RemoteEvent> exclude_own_event(std::vector<account::RemoteEvent> rows,
                                                    const Candidate& candidate) {
  // A first confirmation has no event id yet, so there is nothing of its own to leave out.
  if (!candidate.event_id) return rows;
  std::erase_if(rows,
                [&](const account::RemoteEvent& row) { return row.id == *candidate.event_id; });
  return rows;
}

util::Result<std::optional<std::string>> find_overlapping_events(
    AppState& state, const account::ServiceConfig& config, const LiveSession& session,
    std::string_view device_id, const Candidate& candidate, std::int64_t seconds) {
  const OverlapWindow window = overlap_window(candidate, seconds);
  BackendClient client(config, session.access_token);
  // The query covers only this device and the computed window.
  auto rows = client.fetch_rows<account::RemoteEvent>(
      account::overlapping_events_request(client, device_id, window.start, window.end),
      account::action::checking_events);
  if (!rows) {
    // An expired token signs out its session before the error is passed up to the caller.
    forget_session_if_expired(state, rows.error(), session.access_token);
    return util::fail(std::move(rows.error()));
  }
  const auto others = exclude_own_event(std::move(*rows), candidate);
  const auto verdict = account::overlap_verdict(others, window.start, window.end);
  // A verdict of none becomes an empty optional (no overlap); otherwise its text is copied out of
  // the view.
  if (!verdict) return std::optional<std::string>();
  return std::optional<std::string>(std::string(*verdict));
}

util::Result<account::ConfirmedEvent> confirmed_event_fields(const Candidate& candidate,
                                                             std::string_view device_id) {
  if (!candidate.event_id) return util::fail("the confirmation carries no event id");
  // The event ends where the detection window ends and reaches back by the effective seconds: an
  // end of 70,000 ms with 30 seconds starts at 40,000 ms.
  const std::int64_t seconds = suggest::effective_seconds(candidate);
  account::ConfirmedEvent event;
  event.id = *candidate.event_id;
  event.user_device_id = std::string(device_id);
  event.category = suggest::effective_category(candidate);
  event.started_at = store::format_utc_ms(
      util::sat_sub(candidate.window_end, util::sat_mul(std::max<std::int64_t>(seconds, 0), 1000)));
  event.ended_at = store::format_utc_ms(candidate.window_end);
  event.outcome = suggest::candidate_user_outcome(candidate);
  event.active_seconds = seconds;
  return event;
}

util::Result<std::string> save_troubleshooting_event(BackendClient& client,
                                                     const LiveSession& session,
                                                     const account::ConfirmedEvent& event) {
  auto rows = client.fetch_rows<account::IdRow>(
      account::upsert_event_request(client, account::event_body(session.user_id, event)),
      account::action::saving_event);
  if (!rows) return util::fail(std::move(rows.error()));
  // An empty answer means the upsert met an existing row, so the sent id stands.
  if (rows->empty()) return event.id;
  return std::move(rows->front().id);
}

util::Result<bool> suppress_candidate(store::ObservationStore& store, std::int64_t id,
                                      std::span<const CandidateStatus> allowed,
                                      std::string_view reason) {
  suggest::CandidateUpdate update;
  update.resolution = std::string(reason);
  // Only the resolution is set, and the status moves to suppressed only from one of the allowed
  // statuses.
  return suggest::update_candidate(store, id, allowed, CandidateStatus::suppressed, store::now_ms(),
                                   update);
}

CandidateUpload upload_confirmed_candidate(AppState& state, const account::ServiceConfig& config,
                                           const LiveSession& session, const Candidate& candidate,
                                           const InventoryLoad& load_inventory) {
  // Failures are never reported as errors; only these two shapes of pending come back.
  constexpr CandidateUpload pending{UploadOutcome::pending, false};
  constexpr CandidateUpload expired{UploadOutcome::pending, true};

  const auto device = resolve_backend_device(state, candidate.device_key, load_inventory);
  if (device.session_expired) return expired;
  // Both not_linked and no_scan_list leave the row waiting.
  if (device.kind != DeviceResolution::Kind::linked) return pending;

  // The upload uses the effective seconds stored on the row, which include any user adjustment.
  const std::int64_t seconds = suggest::effective_seconds(candidate);
  auto verdict =
      find_overlapping_events(state, config, session, device.device_id, candidate, seconds);
  // A failed check only tells an expired session apart from any other failure.
  if (!verdict) return account::is_session_expired(verdict.error()) ? expired : pending;

  if (*verdict) {
    auto store = open_observation_store();
    if (!store) return pending;
    // The suppression is allowed only from a confirmed status; if the row has already left it, the
    // change is false and the result is pending.
    auto changed = suppress_candidate(*store, candidate.id, suggest::confirmed_statuses, **verdict);
    return changed && *changed ? CandidateUpload{UploadOutcome::suppressed, false} : pending;
  }

  auto event = confirmed_event_fields(candidate, device.device_id);
  if (!event) return pending;
  BackendClient client(config, session.access_token);
  auto saved = save_troubleshooting_event(client, session, *event);
  if (!saved) {
    forget_session_if_expired(state, saved.error(), session.access_token);
    return account::is_session_expired(saved.error()) ? expired : pending;
  }
  auto store = open_observation_store();
  if (!store) return pending;
  // If the mark fails the event is stored but the row stays pending; the next attempt upserts the
  // same id and leaves it out of the overlap check.
  if (!suggest::mark_candidate_uploaded(*store, candidate.id, store::now_ms())) return pending;
  return {UploadOutcome::uploaded, false};
}

}  // namespace ambertide::app
