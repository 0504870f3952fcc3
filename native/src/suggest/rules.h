// The suggestion rules: whether a closed cluster looks like troubleshooting,
// and the detector, tier, category, duration, counters and reasons if it does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "suggest/cluster.h"
#include "suggest/counts.h"
#include "suggest/detection.h"

namespace ambertide::suggest {

// Signals of a device kept out of its cluster, per context.
struct ExcludedCounts {
  std::uint64_t after_resume = 0;
  std::uint64_t after_start = 0;
  std::uint64_t after_restart = 0;
};

// Three reconnect pairs inside this span make reconnect_cycles.
inline constexpr std::int64_t reconnect_triple_ms = 900'000;
// The display rule looks this far ahead of each member.
inline constexpr std::int64_t display_reach_ms = 600'000;
inline constexpr std::int64_t min_suggested_seconds = 60;
inline constexpr std::int64_t max_suggested_seconds = 1'800;
// Windows at least this long carry "capped_at_max_window".
inline constexpr std::int64_t capped_window_ms = 1'801'000;
inline constexpr std::string_view reason_capped_at_max_window = "capped_at_max_window";

std::optional<DetectedCandidate> build_candidate(const Cluster& cluster);

// max(end - start, 0) in whole seconds, rounded down.
std::int64_t window_seconds(std::int64_t window_start, std::int64_t window_end);
// window_seconds raised to 60 and cut to 1800.
std::int64_t suggested_seconds_for_window(std::int64_t window_start, std::int64_t window_end);
bool is_capped_window(std::int64_t window_start, std::int64_t window_end);

std::vector<std::string> candidate_reasons(const Counts& counts, std::int64_t window_start,
                                           std::int64_t window_end, bool all_exact,
                                           const ExcludedCounts& excluded, Tier tier);

}  // namespace ambertide::suggest
