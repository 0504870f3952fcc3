// The local database as commands use it: each helper opens its own store for
// the one operation and closes it before returning. The settings and the
// count fall back to their safe defaults (false, 0) on any error.
#pragma once

#include <cstdint>

#include "store/observation_store.h"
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
// Prunes old signals and suggestions; every error is ignored.
void startup_maintenance();
// "SUGGESTION_NOT_FOUND" when no row has the id.
util::Result<suggest::Candidate> load_candidate(store::ObservationStore& store, std::int64_t id);

}  // namespace ambertide::app
