// Table maintenance of the suggestion tables: creation, retention and
// clearing. The suggestion store itself lives with the suggestion rules.
#pragma once

#include <cstdint>

#include "util/result.h"
#include "util/sqlite.h"

namespace ambertide::store {

class ObservationStore;

// Turns foreign keys on for the connection and creates both tables and their indexes.
util::Status create_candidate_tables(util::sqlite::Database& db);

// Status sets as SQL lists, for statements that select by status.
inline constexpr char open_statuses_sql[] = "'ready', 'presented'";
inline constexpr char confirmed_statuses_sql[] = "'confirmed', 'confirmed_edited'";
inline constexpr char closed_statuses_sql[] = "'rejected', 'dismissed', 'expired', 'suppressed'";

inline constexpr std::int64_t max_candidate_rows = 2000;

struct CandidatePruneCounts {
  std::uint64_t expired = 0;
  std::uint64_t deleted = 0;  // links not counted
};

// Expires open suggestions after 7 days, deletes closed ones 14 days after they
// were resolved and uploaded confirmations after 30 days, and caps the table.
// One transaction.
util::Result<CandidatePruneCounts> prune_candidates(ObservationStore& store, std::int64_t now);

// Inside the caller's transaction: deletes every suggestion that is not confirmed
// and every link row whose suggestion is gone.
util::Status clear_candidates(util::sqlite::Database& db);

}  // namespace ambertide::store
