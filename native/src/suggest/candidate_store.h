// Stored suggestions (candidates) and their evidence links: storing a
// detection, reading, status and upload updates, and the pipeline's cursor and
// signal reads. Retention and clearing live with the tables in store/.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "store/observation_store.h"
#include "store/signal.h"
#include "suggest/candidate_status.h"
#include "suggest/counts.h"
#include "suggest/detection.h"
#include "util/result.h"

namespace ambertide::suggest {

struct Candidate {
  std::int64_t id = 0;
  std::string device_key;
  std::optional<std::string> device_name;
  std::optional<std::string> device_category;
  Detector detector = Detector::reconnect_cycles;
  std::int64_t window_start = 0;
  std::int64_t window_end = 0;
  std::int64_t suggested_seconds = 0;
  std::optional<std::string> suggested_category;
  Tier tier = Tier::possible;
  std::vector<std::string> reasons;
  Counts counts;
  std::string ruleset_version;
  CandidateStatus status = CandidateStatus::ready;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> presented_at;
  std::optional<std::int64_t> resolved_at;
  std::optional<std::int64_t> user_seconds;
  std::optional<std::string> user_category;
  std::optional<std::string> user_outcome;
  std::optional<std::string> event_id;
  std::optional<std::int64_t> uploaded_at;
  std::optional<std::string> resolution;
  std::vector<std::int64_t> signal_ids;  // linked evidence, ascending, no repeats

  bool operator==(const Candidate&) const = default;
};

// The user and resolution fields that update_candidate writes when present.
struct CandidateUpdate {
  std::optional<std::int64_t> user_seconds;
  std::optional<std::string> user_category;
  std::optional<std::string> user_outcome;
  std::optional<std::string> event_id;
  std::optional<std::string> resolution;
};

enum class StoreOutcome : std::uint8_t { created, merged, unchanged };

struct StoredCandidate {
  StoreOutcome outcome = StoreOutcome::created;
  std::int64_t id = 0;  // the row created, merged into, or already holding the evidence

  bool operator==(const StoredCandidate&) const = default;
};

struct SignalBatch {
  std::optional<std::int64_t> last_id;  // id of the last row read, decodable or not
  std::vector<store::Signal> signals;   // the rows that decode, in id order
  std::uint64_t rows = 0;
};

// An open suggestion of the device within this distance of a new window absorbs it.
inline constexpr std::int64_t merge_reach_ms = 600'000;
inline constexpr char ruleset_version[] = "1";

using SqlValue = std::variant<std::int64_t, std::string>;
using store::ObservationStore;

// Inserts the detection, merges it into an open suggestion, or recognises it as
// stored already. One write transaction.
util::Result<StoredCandidate> store_candidate(ObservationStore& store,
                                              const DetectedCandidate& detection, std::int64_t now);

// Rows that do not decode (unknown names, bad counts or reasons) are skipped.
util::Result<std::vector<Candidate>> select_candidates(ObservationStore& store,
                                                       std::string_view condition,
                                                       std::string_view order,
                                                       std::span<const SqlValue> params);
util::Result<std::optional<Candidate>> get_candidate(ObservationStore& store, std::int64_t id);
// Newest window first.
util::Result<std::vector<Candidate>> list_candidates(ObservationStore& store,
                                                     std::span<const CandidateStatus> statuses);
// Confirmed, with an event id, not yet uploaded; oldest resolution first.
util::Result<std::vector<Candidate>> list_candidates_to_upload(ObservationStore& store);
util::Result<std::uint64_t> count_open_candidates(ObservationStore& store);

// Moves one row whose status is in `allowed`; true when exactly one row changed.
util::Result<bool> update_candidate(ObservationStore& store, std::int64_t id,
                                    std::span<const CandidateStatus> allowed,
                                    CandidateStatus status, std::int64_t now,
                                    const CandidateUpdate& update);
// Only ready rows move to presented; returns how many did.
util::Result<std::uint64_t> mark_candidates_presented(ObservationStore& store,
                                                      std::span<const std::int64_t> ids,
                                                      std::int64_t now);
util::Status mark_candidate_uploaded(ObservationStore& store, std::int64_t id, std::int64_t now);

util::Status link_candidate_signals(ObservationStore& store, std::int64_t candidate_id,
                                    std::span<const std::int64_t> signal_ids);
// The linked signals still stored, oldest first.
util::Result<std::vector<store::Signal>> candidate_evidence(ObservationStore& store,
                                                            std::int64_t id);

// The signal id up to which the pipeline's clusters are complete; 0 when unset.
util::Result<std::int64_t> load_suggest_cursor(ObservationStore& store);
util::Status save_suggest_cursor(ObservationStore& store, std::int64_t id);
util::Result<SignalBatch> read_signals_after(ObservationStore& store, std::int64_t cursor,
                                             std::uint64_t limit);

}  // namespace ambertide::suggest
