// The suggestion pipeline: reads the signals stored since its read position
// into the clusters, stores what the rules detect, keeps the saved cursor
// behind every signal an open cluster still needs, and reports when the
// number of open suggestions may have changed. The observer steps never fail
// outward: problems go to the watcher log under "suggest".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "store/observation_store.h"
#include "suggest/cluster.h"
#include "suggest/detection.h"
#include "util/result.h"

namespace ambertide::suggest {

inline constexpr std::int64_t signal_batch_rows = 1000;
// The observer reads at most this many batches at a time: a long unread
// history is read over several passes, with events and a stop handled between.
inline constexpr std::size_t batches_per_read = 5;

struct PersistCounts {
  std::uint64_t checked = 0;  // signals handed to the clusters
  std::uint64_t created = 0;
  std::uint64_t merged = 0;
  std::uint64_t unchanged = 0;

  bool operator==(const PersistCounts&) const = default;
};

// Called with the number of open suggestions; empty means nobody listens.
using ChangeNotifier = std::function<void(std::uint64_t)>;

// The observer's part of the pipeline: its clusters and the id of the last
// signals row it read.
struct PipelineState {
  ClusterState clusters;
  std::int64_t read_position = 0;
  bool behind = false;  // the last read left signals for the next one
};

// Stores each detection in order; the first error ends the loop and is returned.
util::Status persist_candidates(store::ObservationStore& store,
                                std::span<const DetectedCandidate> detections, std::int64_t now,
                                PersistCounts& counts);

// Retries kept detections, then reads batches of 1000 rows after `position`.
util::Result<PersistCounts> read_signals_into_clusters(store::ObservationStore& store,
                                                       ClusterState& state, std::int64_t& position,
                                                       std::int64_t now);

// Reads up to batches_per_read batches; `behind` tells whether more are left.
// True when the read got to the end of what is stored.
bool read_new_signals(store::ObservationStore& store, PipelineState& pipeline,
                      const ChangeNotifier& notifier, std::int64_t now);
// Closes the quiet clusters once the read has caught up: a cluster is judged
// whole, never with members still unread; until then they stay open and the
// saved cursor stays behind them.
void close_quiet_clusters_step(store::ObservationStore& store, PipelineState& pipeline,
                               const ChangeNotifier& notifier, std::int64_t now);
void notify_open_suggestions(store::ObservationStore& store, const ChangeNotifier& notifier,
                             std::int64_t now);

// The rules over the whole history with a fresh state; touches neither the
// cursor nor the watcher log and notifies nobody.
util::Result<PersistCounts> recheck_candidates(store::ObservationStore& store, std::int64_t now);

}  // namespace ambertide::suggest
