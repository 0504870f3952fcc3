/*
 * Drives detection against the store. Signal batches are read into a ClusterState, the candidates
 * that closing clusters yield are stored, and a listener is told the new number of open
 * suggestions. Detections that fail to store wait in pending_detections and are retried before the
 * next read. read_new_signals saves a cursor no later than one before the oldest signal an open
 * cluster holds, so reading again from it reaches every open member. Quiet clusters close only
 * after a read reaches the end; observer steps log their failures, while recheck_candidates
 * returns them.
 */
#include "suggest/pipeline.h"

#include <algorithm>
#include <optional>
#include <exception>
#include <string>
#include <utility>

#include "store/signal_records.h"
#include "suggest/candidate_store.h"
#include "util/saturating.h"

namespace ambertide::suggest {

namespace {

constexpr char suggest_watcher[] = "suggest";
constexpr char step_reading[] = "reading new signals";
constexpr char step_closing[] = "closing quiet clusters";
constexpr char step_counting[] = "counting open suggestions";

// The result of write_watcher_log is discarded, so a logging failure is reported nowhere.
void log_step(store::ObservationStore& store, std::int64_t now, std::string_view step,
              std::string_view detail) {
  std::string message(step);
  message += ": ";
  message += detail;
  (void)store::write_watcher_log(store, now, suggest_watcher, message);
}

// A null or empty message becomes "unknown failure".
void log_exception(store::ObservationStore& store, std::int64_t now, std::string_view step,
                   const char* what) {
  std::string text = what && *what ? what : "unknown failure";
  log_step(store, now, step, "the rules failed: " + text);
}

// Unchanged outcomes are left out, so they never trigger a notification.
bool something_stored(const PersistCounts& counts) {
  return counts.created + counts.merged > 0;
}

// Keeps detections for the next read when they could not be stored.
void keep_for_retry(ClusterState& state, std::vector<DetectedCandidate>&& detections) {
  // Appends after any detections already pending, keeping their order.
  state.pending_detections.insert(state.pending_detections.end(),
                                  std::make_move_iterator(detections.begin()),
                                  std::make_move_iterator(detections.end()));
}

}  // namespace

util::Status persist_candidates(store::ObservationStore& store,
                                std::span<const DetectedCandidate> detections, std::int64_t now,
                                PersistCounts& counts) {
  if (detections.empty()) return {};
  // One write transaction for the lot; each detection still stands alone inside
  // it, and what was stored before a failure is kept.
  constexpr char store_error[] = "could not store the candidate: ";
  auto tx = util::sqlite::Transaction::begin(store.connection());
  // When the transaction cannot begin, nothing is stored and counts stay untouched.
  if (!tx) return util::fail_with(store_error, tx.error());
  for (const DetectedCandidate& detection : detections) {
    auto stored = store_candidate(store, detection, now);
    if (!stored) {
      (void)tx->commit();
      return util::fail(stored.error());
    }
    // Counts rise per detection, so on a failure they still include every detection stored before
    // it.
    switch (stored->outcome) {
      case StoreOutcome::created:
        ++counts.created;
        break;
      case StoreOutcome::merged:
        ++counts.merged;
        break;
      case StoreOutcome::unchanged:
        ++counts.unchanged;
        break;
    }
  }
  if (auto committed = tx->commit(); !committed) {
    return util::fail_with(store_error, committed.error());
  }
  return {};
}

namespace {

// As read_signals_into_clusters, up to `max_batches` (none: all), but what was
// stored before a failure stays counted in `counts`. True when signals are left.
util::Result<bool> read_into_clusters(store::ObservationStore& store, ClusterState& state,
                                      std::int64_t& position, std::int64_t now,
                                      PersistCounts& counts,
                                      std::optional<std::size_t> max_batches = std::nullopt) {
  // Pending detections are taken out first; on failure the whole list goes back, including any
  // that were already stored.
  std::vector<DetectedCandidate> kept = std::exchange(state.pending_detections, {});
  if (auto stored = persist_candidates(store, kept, now, counts); !stored) {
    keep_for_retry(state, std::move(kept));
    return util::fail(stored.error());
  }
  for (std::size_t read = 0;; ++read) {
    // After max_batches reads this returns true without checking whether rows remain; the next
    // call finds out.
    if (max_batches && read == *max_batches) return true;
    auto batch = read_signals_after(store, position, signal_batch_rows);
    if (!batch) return util::fail(batch.error());
    // No last_id means nothing is stored after `position`.
    if (!batch->last_id) break;
    counts.checked += batch->signals.size();
    std::vector<DetectedCandidate> closed = ingest_signals(state, std::move(batch->signals));
    // Position advances before persisting, so after a persist failure the batch is not read again
    // and its detections wait in pending_detections.
    position = *batch->last_id;
    if (auto stored = persist_candidates(store, closed, now, counts); !stored) {
      keep_for_retry(state, std::move(closed));
      return util::fail(stored.error());
    }
    // A short batch, such as 999 rows, means the end of what is stored was reached.
    if (batch->rows < static_cast<std::uint64_t>(signal_batch_rows)) break;
  }
  return false;
}

}  // namespace

util::Result<PersistCounts> read_signals_into_clusters(store::ObservationStore& store,
                                                       ClusterState& state, std::int64_t& position,
                                                       std::int64_t now) {
  PersistCounts counts;
  // No batch limit: reads until a batch comes back empty or short.
  if (auto read = read_into_clusters(store, state, position, now, counts); !read) {
    return util::fail(read.error());
  }
  return counts;
}

bool read_new_signals(store::ObservationStore& store, PipelineState& pipeline,
                      const ChangeNotifier& notifier, std::int64_t now) {
  const std::int64_t old = pipeline.read_position;
  std::int64_t position = old;
  PersistCounts counts;
  // Reset first so a failed read leaves behind false.
  pipeline.behind = false;
  auto read = read_into_clusters(store, pipeline.clusters, position, now, counts, batches_per_read);
  pipeline.behind = read && *read;
  if (!read) {
    log_step(store, now, step_reading, read.error());
  } else {
    // For example, with position 5000 and an oldest open member id of 4200, the cursor becomes
    // 4199; with no cluster open, it becomes 5000. It is saved only when it differs from the old
    // read_position.
    std::int64_t target = position;
    if (auto oldest = oldest_open_member(pipeline.clusters)) {
      target = std::min(util::sat_sub(*oldest, 1), position);
    }
    if (target != old) {
      if (auto saved = save_suggest_cursor(store, target); !saved) {
        log_step(store, now, step_reading, saved.error());
      }
    }
  }
  pipeline.read_position = position;  // batches already clustered are not read again
  // What was stored stays stored whatever failed after it, so listeners hear of it now.
  if (something_stored(counts)) notify_open_suggestions(store, notifier, now);
  // False on a failure or when batches were left unread.
  return read && !*read;
}

void close_quiet_clusters_step(store::ObservationStore& store, PipelineState& pipeline,
                               const ChangeNotifier& notifier, std::int64_t now) {
  // Members of a quiet cluster may still lie in the unread part of a long
  // history; closed now, the cluster would be judged on half its members.
  if (!read_new_signals(store, pipeline, notifier, now)) return;
  // Reached only after the read came to the end, so each quiet cluster has all its stored members.
  std::vector<DetectedCandidate> closed = close_quiet_clusters(pipeline.clusters, now);
  PersistCounts counts;
  if (auto stored = persist_candidates(store, closed, now, counts); !stored) {
    log_step(store, now, step_closing, stored.error());
    // Kept for the next read rather than lost; what was stored comes back unchanged.
    keep_for_retry(pipeline.clusters, std::move(closed));
    return;
  }
  if (something_stored(counts)) notify_open_suggestions(store, notifier, now);
}

void notify_open_suggestions(store::ObservationStore& store, const ChangeNotifier& notifier,
                             std::int64_t now) {
  // With no listener, the store is never queried.
  if (!notifier) return;
  util::Result<std::uint64_t> open = util::fail("");
  // Exceptions from counting, std or otherwise, are logged instead of leaving this step.
  try {
    open = count_open_candidates(store);
  } catch (const std::exception& e) {
    log_exception(store, now, step_counting, e.what());
    return;
  } catch (...) {
    log_exception(store, now, step_counting, nullptr);
    return;
  }
  if (!open) {
    log_step(store, now, step_counting, open.error());
    return;
  }
  notifier(*open);
}

// Reads the whole history with no batch limit into a local state, then closes what is quiet at
// `now`; clusters still open, and detections left pending, are dropped with that state.
util::Result<PersistCounts> recheck_candidates(store::ObservationStore& store, std::int64_t now) {
  ClusterState state;
  std::int64_t position = 0;
  auto counts = read_signals_into_clusters(store, state, position, now);
  if (!counts) return counts;
  const std::vector<DetectedCandidate> closed = close_quiet_clusters(state, now);
  if (auto stored = persist_candidates(store, closed, now, *counts); !stored) {
    return util::fail(stored.error());
  }
  return counts;
}

}  // namespace ambertide::suggest
