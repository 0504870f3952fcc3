// Reading the local history for the Signals view: summaries, the device
// list, the signal list and the observer's diagnostics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records.h"
#include "store/signal_records.h"
#include "util/result.h"

namespace ambertide::app {

inline constexpr std::uint64_t default_signal_list_limit = 200;
inline constexpr std::uint64_t default_watcher_log_limit = 50;
inline constexpr std::int64_t hour_ms = 3'600'000;

// The start of a period given in hours back from `now`, saturating.
std::int64_t hours_before(std::int64_t now, std::uint32_t hours);

// From sinceMs when given, else sinceHours back from now, else the whole history.
util::Result<store::SignalSummary> observation_summary(std::optional<std::uint32_t> since_hours,
                                                       std::optional<std::int64_t> since_ms);

util::Result<std::vector<store::DeviceSummary>> observation_devices();

// Newest first. An empty device key or a kind that names no signal kind
// filters nothing; sinceMs wins over sinceHours; 200 rows unless a limit is given.
util::Result<std::vector<SignalView>> list_signals(std::optional<std::string> device_key,
                                                   std::optional<std::string> kind,
                                                   std::optional<std::uint32_t> since_hours,
                                                   std::optional<std::int64_t> since_ms,
                                                   std::optional<std::uint64_t> limit);

// Newest first; 50 rows unless a limit is given.
util::Result<std::vector<store::WatcherLogEntry>> watcher_log(std::optional<std::uint64_t> limit);

}  // namespace ambertide::app
