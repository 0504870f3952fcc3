/*
 * Opens the observation store in the data folder afresh on each call, then reads, counts or prunes
 * it. Every helper except open_observation_store and load_candidate turns a failure into zero or
 * false, so its callers get a default value instead of an error.
 */
#include "app/store_access.h"

#include <string_view>

#include "app/paths.h"
#include "store/candidate_tables.h"
#include "store/signal.h"
#include "store/signal_records.h"

namespace ambertide::app {

namespace {

bool meta_flag(std::string_view key) {
  auto store = open_observation_store();
  if (!store) return false;
  auto value = store::read_meta(*store, key);
  // The read can fail or find no value; only the exact text "1" counts as set.
  return value && *value && **value == "1";
}

}  // namespace

util::Result<store::ObservationStore> open_observation_store() {
  auto path = app_data_file_path(observations_file_name);
  if (!path) return util::fail(path.error());
  return store::open_store(*path);
}

std::uint64_t open_suggestion_count() {
  auto store = open_observation_store();
  if (!store) return 0;
  return suggest::count_open_candidates(*store).value_or(0);
}

bool observation_enabled() {
  return meta_flag("enabled");
}

bool is_tray_explained() {
  return meta_flag("tray_explained");
}

std::uint64_t expire_suggestions() {
  auto store = open_observation_store();
  if (!store) return 0;
  const auto pruned = store::prune_candidates(*store, store::now_ms());
  return pruned ? pruned->expired : 0;
}

std::uint64_t prune_history(const store::PruneStop& stop) {
  auto store = open_observation_store();
  if (!store) return 0;
  const std::int64_t now = store::now_ms();
  const auto signals = store::prune_observations(*store, now, store::signal_retention_days,
                                                 store::signals_to_keep, stop);
  // A prune that ended before finishing skips the suggestion pass and reports 0.
  if (!signals || !signals->finished) return 0;
  const auto suggestions = store::prune_candidates(*store, now);
  return suggestions ? suggestions->expired : 0;
}

void startup_maintenance(const store::PruneGate& gate) {
  // A bounded update of the suggestion rows: it never waits for a prune.
  (void)expire_suggestions();
  // When another prune holds the gate, this one is skipped rather than waited for.
  const auto turn = gate.try_enter();
  if (!turn) return;
  (void)prune_history([] { return true; });
}

util::Result<suggest::Candidate> load_candidate(store::ObservationStore& store, std::int64_t id) {
  auto candidate = suggest::get_candidate(store, id);
  if (!candidate) return util::fail(candidate.error());
  // A read that succeeds but finds no row is reported as "SUGGESTION_NOT_FOUND", kept apart from
  // store errors.
  if (!*candidate) return util::fail("SUGGESTION_NOT_FOUND");
  return std::move(**candidate);
}

}  // namespace ambertide::app
