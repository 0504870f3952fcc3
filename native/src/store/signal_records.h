// Recording, reading, summarising, pruning and clearing signals, and the
// observer's diagnostic (watcher) log.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/observation_store.h"
#include "store/signal.h"
#include "util/result.h"
#include "util/sqlite.h"

namespace ambertide::store {

// The one select list of every reader of whole signals.
inline constexpr char SIGNAL_COLUMNS[] =
    "id, observed_at, kind, source, device_key, device_name, category, association, detail";

inline constexpr std::uint32_t signal_retention_days = 14;
inline constexpr std::uint64_t signals_to_keep = 20'000;
inline constexpr std::int64_t watcher_log_rows_to_keep = 500;
inline constexpr std::size_t watcher_message_max_chars = 300;
// A prune deletes signals in pieces of at most this many, each its own
// transaction: a piece holds the write lock for some tens of milliseconds, so
// other writers get their turn between pieces, and a usual history is one piece.
inline constexpr std::int64_t prune_piece_signals = 2'000;
// How long a prune rests between two pieces. A writer waiting for the lock
// looks again within some tens of milliseconds (SQLite's busy handler): it gets
// the lock in the rest instead of meeting the next piece every time it looks.
inline constexpr std::int64_t prune_rest_ms = 50;

// What a prune did: the signals it deleted, and whether it got to the end.
struct PruneOutcome {
  std::uint64_t deleted = 0;
  bool finished = true;

  bool operator==(const PruneOutcome&) const = default;
};
// Asked between the pieces of a prune, where it also rests (prune_rest_ms):
// true ends it there. What was deleted stays deleted; a later prune goes on
// from where this one stopped.
using PruneStop = std::function<bool()>;

struct SignalQuery {
  std::optional<std::string> device_key;
  std::optional<SignalKind> kind;
  std::optional<std::int64_t> since;
  std::uint64_t limit = 0;  // 0 means 200
};

struct SignalSummary {
  std::uint64_t signals = 0;
  std::uint64_t device_disconnects = 0;
  std::uint64_t device_connects = 0;
  std::uint64_t display_changes = 0;
  std::uint64_t device_errors = 0;
  std::uint64_t unexpected_restarts = 0;
  std::uint64_t restarts = 0;
  std::uint64_t adapter_changes = 0;
  std::uint64_t sleep_wake = 0;
  std::uint64_t ruveriduz_lifecycle = 0;

  bool operator==(const SignalSummary&) const = default;
};

struct DeviceSummary {
  std::string device_key;
  std::optional<std::string> device_name;
  std::optional<std::string> category;
  std::int64_t last_seen = 0;
  std::uint64_t count = 0;

  bool operator==(const DeviceSummary&) const = default;
};

struct WatcherLogEntry {
  std::int64_t at = 0;
  std::string watcher;
  std::string message;

  bool operator==(const WatcherLogEntry&) const = default;
};

// Adds n signals of `kind` to their group and to `signals`.
void count_signal_kind(SignalSummary& summary, SignalKind kind, std::uint64_t n = 1);

nlohmann::ordered_json to_json(const SignalSummary& summary);
nlohmann::ordered_json to_json(const DeviceSummary& summary);

// A row of SIGNAL_COLUMNS as a Signal; nothing when its kind or association is
// unknown. A column of the wrong type is an error.
util::Result<std::optional<Signal>> signal_from_row(const util::sqlite::Statement& row);
// The same into `out`, which holds no promise when the answer is false or an error.
util::Result<bool> read_signal_row(const util::sqlite::Statement& row, Signal& out);

// Steps through every row of a SIGNAL_COLUMNS statement; unusable rows are skipped.
util::Result<std::vector<Signal>> collect_signals(util::sqlite::Statement& stmt);

util::Result<std::int64_t> insert_signal(ObservationStore& store, const Signal& signal);
// All or nothing, in one transaction.
util::Result<std::size_t> record_signals(ObservationStore& store, const std::vector<Signal>& signals);

util::Result<std::vector<Signal>> query_signals(ObservationStore& store, const SignalQuery& query);
util::Result<std::uint64_t> count_signals_since(ObservationStore& store, std::int64_t since);
util::Result<SignalSummary> summarize_signals_since(ObservationStore& store, std::int64_t since);
util::Result<std::vector<DeviceSummary>> summarize_devices(ObservationStore& store);

// Old signals, then all but the newest `keep`, then the diagnostic log down to
// its newest rows; in pieces, until done or until `stop` says so.
util::Result<PruneOutcome> prune_observations(ObservationStore& store, std::int64_t now,
                                              std::uint32_t retention_days, std::uint64_t keep,
                                              const PruneStop& stop = {});
// prune_observations with signals_to_keep, then, once it got to the end, the
// suggestions (prune_candidates).
util::Result<PruneOutcome> prune_store(ObservationStore& store, std::int64_t now,
                                       std::uint32_t retention_days, const PruneStop& stop = {});

util::Status write_watcher_log(ObservationStore& store, std::int64_t at, std::string_view watcher,
                               std::string_view message);
util::Result<std::vector<WatcherLogEntry>> read_watcher_log(ObservationStore& store,
                                                            std::uint64_t limit);

// Deletes signals, the watcher log, the observer's bookkeeping and every
// suggestion that is not confirmed; settings stay.
util::Status clear_observations_store(ObservationStore& store);

}  // namespace ambertide::store
