// The observer's building blocks: recording signal batches, reading meta
// values, feeding the pipeline, and running a step so that no failure ends
// the thread.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "observe/observer_state.h"
#include "store/observation_store.h"
#include "store/signal.h"

namespace ambertide::observe {

inline constexpr char observer_watcher[] = "observer";
inline constexpr char store_watcher[] = "store";

// Records the signals; a failure is logged under "store" at `now` and gives 0.
std::size_t record_signal_batch(store::ObservationStore& store,
                                const std::vector<store::Signal>& signals, std::int64_t now);

// A meta value as a signed 64-bit decimal; absent, unreadable or malformed gives nothing.
std::optional<std::int64_t> read_meta_value(store::ObservationStore& store, std::string_view key);

void write_meta_time(ObserverState& state, std::string_view key, std::int64_t at);
void log_watcher(ObserverState& state, std::int64_t at, std::string_view watcher,
                 std::string_view message);

// Records what an earlier failure kept, then the signals; on a failure keeps
// them all for the next try. Returns the number recorded.
std::size_t record_observed(ObserverState& state, std::vector<store::Signal> signals);
void read_new_signals(ObserverState& state);
// The saved read position of the pipeline, or nothing when it cannot be
// loaded; the failure is logged under "suggest" when asked.
std::optional<std::int64_t> load_read_position(ObserverState& state, std::int64_t at,
                                               bool log_failure);
// record_observed, then read_new_signals when anything was recorded.
void record_and_read(ObserverState& state, std::vector<store::Signal> signals);

// One piece of the history's prune (the first one starts it). A long history
// is pruned a piece per loop pass, so events, timers and a stop are handled
// between pieces; when another prune of the program runs, it does the work.
void prune_step(ObserverState& state, std::int64_t now);

// Runs one step; an exception is logged under "observer" and the thread goes on.
void log_step_failure(ObserverState& state, std::string_view step, const char* what) noexcept;

template <typename Step>
void guarded(ObserverState& state, std::string_view step, Step&& run) noexcept {
  try {
    run();
  } catch (const std::exception& e) {
    log_step_failure(state, step, e.what());
  } catch (...) {
    log_step_failure(state, step, nullptr);
  }
}

}  // namespace ambertide::observe
