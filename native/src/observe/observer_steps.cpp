/*
 * Holds the store-facing steps that the loop, start and stop paths share: recording signals with
 * retry, reading and writing meta values, logging to the watcher log, loading the suggest cursor,
 * and pruning in pieces. Signals whose write failed wait in state.unrecorded and go in front of
 * the next batch. A prune that does not finish keeps its PruneGate turn in state.prune_turn and
 * sets prune_due for its next piece.
 */
#include "observe/observer_steps.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "store/signal_records.h"
#include "suggest/candidate_store.h"
#include "util/saturating.h"

namespace ambertide::observe {

// Returns zero both for an empty list and for a failed write, and the failed write is logged under
// store_watcher.
std::size_t record_signal_batch(store::ObservationStore& store,
                                const std::vector<store::Signal>& signals, std::int64_t now) {
  if (signals.empty()) return 0;
  auto recorded = store::record_signals(store, signals);
  if (!recorded) {
    (void)store::write_watcher_log(store, now, store_watcher, recorded.error());
    return 0;
  }
  return *recorded;
}

std::optional<std::int64_t> read_meta_value(store::ObservationStore& store, std::string_view key) {
  auto value = store::read_meta(store, key);
  // A failed read and a missing value both give nullopt.
  if (!value || !*value) return std::nullopt;
  return store::parse_meta_number(**value);
}

void write_meta_time(ObserverState& state, std::string_view key, std::int64_t at) {
  (void)store::write_meta(state.store, key, std::to_string(at));
}

void log_watcher(ObserverState& state, std::int64_t at, std::string_view watcher,
                 std::string_view message) {
  (void)store::write_watcher_log(state.store, at, watcher, message);
}

// Kept signals go first, so the batch runs oldest first. Example: 9 990 kept signals plus 20 new
// ones that fail again make 10 010, and the oldest 10 are erased to leave 10 000.
std::size_t record_observed(ObserverState& state, std::vector<store::Signal> signals) {
  std::vector<store::Signal> batch = std::exchange(state.unrecorded, {});
  batch.insert(batch.end(), std::make_move_iterator(signals.begin()),
               std::make_move_iterator(signals.end()));
  if (batch.empty()) return 0;
  const std::size_t recorded = record_signal_batch(state.store, batch, state.now());
  if (recorded == 0) {
    // Kept for the next step; past the cap the oldest give way.
    if (batch.size() > max_unrecorded_signals) {
      batch.erase(batch.begin(), batch.end() - static_cast<std::ptrdiff_t>(max_unrecorded_signals));
    }
    // On success unrecorded stays empty, because the exchange above already emptied it.
    state.unrecorded = std::move(batch);
  }
  return recorded;
}

void read_new_signals(ObserverState& state) {
  suggest::read_new_signals(state.store, state.pipeline, state.config.change_notifier, state.now());
}

// Exceptions from the cursor load are caught and turned into failure text, and the log line is
// written only when log_failure is set.
std::optional<std::int64_t> load_read_position(ObserverState& state, std::int64_t at,
                                               bool log_failure) {
  constexpr char step[] = "loading the cursor: ";
  std::string failure;
  try {
    auto cursor = suggest::load_suggest_cursor(state.store);
    if (cursor) return *cursor;
    failure = cursor.error();
  } catch (const std::exception& e) {
    failure = std::string("the rules failed: ") + (*e.what() ? e.what() : "unknown failure");
  } catch (...) {
    failure = "the rules failed: unknown failure";
  }
  if (log_failure) log_watcher(state, at, "suggest", step + failure);
  return std::nullopt;
}

void record_and_read(ObserverState& state, std::vector<store::Signal> signals) {
  // The pipeline reads new signals only when this call stored some.
  if (record_observed(state, std::move(signals)) > 0) read_new_signals(state);
}

// Resumes with a held turn or asks the gate for a new one; with no turn it returns, and the next
// maintenance tries again. A negative retention_days counts as 0.
void prune_step(ObserverState& state, std::int64_t now) {
  state.timers.prune_due.reset();
  // Held here, the turn goes back on every way out (a throw included) but one:
  // a piece that leaves more for the next pass.
  std::optional<store::PruneGate::Turn> turn = std::exchange(state.prune_turn, std::nullopt);
  if (!turn) turn = state.config.prune_gate.try_enter();
  if (!turn) return;
  const auto days = static_cast<std::uint32_t>(std::max(state.config.retention_days, 0));
  const auto pruned = store::prune_store(state.store, now, days, [] { return true; });
  if (pruned && !pruned->finished) {
    state.prune_turn = std::move(turn);
    state.timers.prune_due = util::sat_add(now, store::prune_rest_ms);
  }
  // Done, or failed: the next maintenance tries again.
}

// Logs with the current clock time, and a null or empty text is written as "unknown failure".
void log_step_failure(ObserverState& state, std::string_view step, const char* what) noexcept {
  try {
    std::string message(step);
    message += ": unexpected failure: ";
    message += what && *what ? what : "unknown failure";
    log_watcher(state, state.now(), observer_watcher, message);
  } catch (...) {
    // Nothing more can be done; the thread goes on.
  }
}

}  // namespace ambertide::observe
