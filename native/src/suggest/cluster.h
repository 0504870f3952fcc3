// Clusters: runs of one device's signals that follow each other closely.
// Signals shortly after a wake-up, a start of the companion or a restart of
// Windows are kept out and only counted. A ClusterState belongs to the one
// thread that made it (the observer, or a recheck) and is never shared.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/signal.h"
#include "suggest/detection.h"

namespace ambertide::suggest {

enum class SignalContext : std::uint8_t { after_resume, after_start, after_restart };

std::string_view signal_context_name(SignalContext context);

// Context windows after the reference signals, inclusive.
inline constexpr std::int64_t after_resume_window_ms = 60'000;
inline constexpr std::int64_t after_start_window_ms = 90'000;
inline constexpr std::int64_t after_restart_window_ms = 180'000;
// A member joins within this gap after the newest member and this span after the first.
inline constexpr std::int64_t cluster_gap_ms = 120'000;
inline constexpr std::int64_t cluster_span_ms = 1'800'000;
inline constexpr std::int64_t cluster_quiet_ms = 180'000;

struct Cluster {
  std::string device_key;
  std::vector<store::Signal> members;  // copies, in joining order, each with its id
  std::optional<std::string> device_name;
  std::optional<std::string> category;
  std::uint64_t excluded_after_resume = 0;
  std::uint64_t excluded_after_start = 0;
  std::uint64_t excluded_after_restart = 0;
  std::int64_t first_at = 0;
  std::int64_t last_at = 0;
};

struct ClusterState {
  std::optional<std::int64_t> last_start_at;
  std::optional<std::int64_t> last_resume_at;
  std::optional<std::int64_t> last_restart_at;
  std::vector<DetectedCandidate> pending_detections;  // failed to store; retried by the pipeline
  std::unordered_map<std::string, Cluster> clusters;  // at most one open cluster per device key
  std::int64_t highest_signal_id = 0;
};

std::optional<SignalContext> context_tag_at(const ClusterState& state, std::int64_t at);

// Takes stored signals in ascending id order; returns the detections of the
// clusters this batch closed, in closing order. Ids already ingested are skipped.
std::vector<DetectedCandidate> ingest_signals(ClusterState& state,
                                              std::span<const store::Signal> signals);
// As above, moving the signals into the clusters instead of copying them.
std::vector<DetectedCandidate> ingest_signals(ClusterState& state,
                                              std::vector<store::Signal>&& signals);

// Closes every cluster quiet for at least cluster_quiet_ms at `now`, ordered by
// first_at and then device key.
std::vector<DetectedCandidate> close_quiet_clusters(ClusterState& state, std::int64_t now);

// The smallest signal id held by an open cluster.
std::optional<std::int64_t> oldest_open_member(const ClusterState& state);

}  // namespace ambertide::suggest
