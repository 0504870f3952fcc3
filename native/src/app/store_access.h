// The local database as commands use it: each helper opens its own store for
// the one operation and closes it before returning. The settings and the
// count fall back to their safe defaults (false, 0) on any error.
#pragma once

#include <cstdint>

#include "store/observation_store.h"
#include "store/prune_gate.h"
#include "store/signal_records.h"
#include "suggest/candidate_store.h"
#include "util/result.h"

namespace ambertide::app {

inline constexpr char observations_file_name[] = "observations.sqlite";

util::Result<store::ObservationStore> open_observation_store();
std::uint64_t open_suggestion_count();
// The meta value "enabled" is exactly "1".
bool observation_enabled();
// The meta value "tray_explained" is exactly "1".
bool is_tray_explained();
// Expires the suggestions past their time and drops old ones; returns how many
// expired (0 on any error).
std::uint64_t expire_suggestions();
// Prunes old signals a piece at a time, asking `stop` between pieces, then,
// once they are done, the suggestions; returns how many suggestions expired.
// Every error is ignored. The caller holds the prune gate's turn.
std::uint64_t prune_history(const store::PruneStop& stop = {});
// Expires suggestions, then prunes the first piece of old signals unless a
// prune runs already (it does the same work): a request never waits for a long
// history. Every error is ignored.
void startup_maintenance(const store::PruneGate& gate);
// "SUGGESTION_NOT_FOUND" when no row has the id.
util::Result<suggest::Candidate> load_candidate(store::ObservationStore& store, std::int64_t id);

}  // namespace ambertide::app
