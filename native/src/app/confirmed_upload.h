// The backend steps that turn one confirmed suggestion into a troubleshooting
// event of the account: the device lookup, the check for events that already
// cover the suggestion's time, the event itself, its idempotent upsert and the
// local marks. Shared by the confirmation and by every upload run.
//
// A confirmation keeps its event id for good, so every attempt stores the same
// event: the upsert ignores a duplicate, and the overlap check of a retry
// leaves the suggestion's own event out (it may be stored already when only
// the local mark failed).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/backend_client.h"
#include "account/backend_event.h"
#include "account/backend_records.h"
#include "account/service_config.h"
#include "app/app_state.h"
#include "app/inventory_load.h"
#include "store/observation_store.h"
#include "suggest/candidate_store.h"
#include "util/result.h"

namespace ambertide::app {

// The time the account's events are checked against, in milliseconds: the
// whole detected span, stretched back when the confirmed time is longer.
struct OverlapWindow {
  std::int64_t start = 0;
  std::int64_t end = 0;

  bool operator==(const OverlapWindow&) const = default;
};
OverlapWindow overlap_window(const suggest::Candidate& candidate, std::int64_t seconds);

// The rows without the suggestion's own event (same id, byte for byte).
std::vector<account::RemoteEvent> exclude_own_event(std::vector<account::RemoteEvent> rows,
                                                    const suggest::Candidate& candidate);

// Asks the account for events of the device in the overlap window. None, or
// "overlaps_manual_timer" / "overlaps_existing_event"; an error has passed
// through forget_session_if_expired.
util::Result<std::optional<std::string>> find_overlapping_events(
    AppState& state, const account::ServiceConfig& config, const LiveSession& session,
    std::string_view device_id, const suggest::Candidate& candidate, std::int64_t seconds);

// "the confirmation carries no event id" without one.
util::Result<account::ConfirmedEvent> confirmed_event_fields(const suggest::Candidate& candidate,
                                                             std::string_view device_id);

// The id the backend holds the event under: the first row of the answer, or the
// sent id when the answer is empty (the event was stored before).
util::Result<std::string> save_troubleshooting_event(account::BackendClient& client,
                                                     const LiveSession& session,
                                                     const account::ConfirmedEvent& event);

// Moves the suggestion to `suppressed` with the reason, only from `allowed`.
util::Result<bool> suppress_candidate(store::ObservationStore& store, std::int64_t id,
                                      std::span<const suggest::CandidateStatus> allowed,
                                      std::string_view reason);

enum class UploadOutcome { uploaded, pending, suppressed };

struct CandidateUpload {
  UploadOutcome outcome = UploadOutcome::pending;
  // A request of this attempt was answered 401: the session it carried is
  // gone, so a run stops sending more with it.
  bool session_expired = false;

  bool operator==(const CandidateUpload&) const = default;
};

// One confirmed suggestion with a copy of the session. Never fails: every
// failure leaves the suggestion waiting (pending) with its event id.
CandidateUpload upload_confirmed_candidate(AppState& state, const account::ServiceConfig& config,
                                           const LiveSession& session,
                                           const suggest::Candidate& candidate,
                                           const InventoryLoad& load_inventory);

}  // namespace ambertide::app
