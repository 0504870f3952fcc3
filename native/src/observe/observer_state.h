// Everything the observer thread owns between its start and its stop.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "discovery/association.h"
#include "observe/adapter_map.h"
#include "observe/observer_config.h"
#include "observe/observer_services.h"
#include "observe/pending_queue.h"
#include "platform/watchers.h"
#include "store/observation_store.h"
#include "store/signal.h"
#include "suggest/pipeline.h"

namespace ambertide::observe {

inline constexpr std::int64_t rescan_delay_ms = 1500;
inline constexpr std::int64_t display_reread_delay_ms = 500;
inline constexpr std::int64_t resume_display_delay_ms = 2000;
inline constexpr std::int64_t resume_rescan_delay_ms = 3000;
inline constexpr std::int64_t status_period_ms = 300'000;
inline constexpr std::int64_t heartbeat_period_ms = 60'000;
inline constexpr std::int64_t maintenance_period_ms = 3'600'000;
inline constexpr std::int64_t min_wait_ms = 10;
inline constexpr std::int64_t max_wait_ms = 60'000;
// Signals that could not be recorded are kept for the next try, up to this many.
inline constexpr std::size_t max_unrecorded_signals = 10'000;

struct ObserverTimers {
  std::optional<std::int64_t> rescan_due;
  std::optional<std::int64_t> display_due;
  std::int64_t status_due = 0;
  std::int64_t heartbeat_due = 0;
  std::int64_t maintenance_due = 0;
  // The next piece of a prune that is not done yet.
  std::optional<std::int64_t> prune_due;
};

struct ObserverState {
  ObserverState(store::ObservationStore store_, ObserverConfig config_, ObserverServices services_)
      : store(std::move(store_)), config(std::move(config_)), services(std::move(services_)) {}

  store::ObservationStore store;
  ObserverConfig config;
  ObserverServices services;
  std::string current_key;
  std::unique_ptr<platform::RunningWatchers> watchers;
  suggest::PipelineState pipeline;
  discovery::AssociationIndex index;
  std::vector<std::string> arrived_paths;  // arrivals not yet re-resolved by a rescan
  PendingQueue queue;
  AdapterMap adapters;
  std::optional<std::int64_t> resume_time;
  ObserverTimers timers;
  std::vector<store::Signal> unrecorded;             // a batch whose write failed, for the next try
  std::optional<store::PruneGate::Turn> prune_turn;  // held from a prune's first piece to its last

  std::int64_t now() const { return services.clock->now_ms(); }
};

}  // namespace ambertide::observe
