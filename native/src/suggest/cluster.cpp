/*
 * Groups stored signals into per-device clusters and hands each closed cluster to build_candidate.
 * ingest_signals skips signals without an id, or with an id at or below highest_signal_id, then
 * passes the rest to ingest_one. ingest_one records restart, resume and start times before any
 * filtering, so a reference signal sets the context for the signals after it. A clustering signal
 * inside a context window is only counted on the device's open cluster. Otherwise it joins that
 * cluster, replaces it when too far away (closing the old one), or opens the device's first
 * cluster. close_quiet_clusters closes clusters by elapsed time, and oldest_open_member reports
 * the smallest id still held.
 */
#include "suggest/cluster.h"

#include <algorithm>
#include <array>
#include <utility>

#include "suggest/rules.h"
#include "util/saturating.h"

namespace ambertide::suggest {
namespace {

using store::Signal;
using store::SignalKind;

// True only when a reference time is set and `at` lies 0 to `window` ms after it, both ends
// inclusive; with reference 10'000 and window 60'000, 9'000 and 70'001 are outside and 70'000 is
// inside.
bool within(std::optional<std::int64_t> reference, std::int64_t at, std::int64_t window) {
  if (!reference) return false;
  const std::int64_t elapsed = util::sat_sub(at, *reference);
  return elapsed >= 0 && elapsed <= window;
}

// Only device and display kinds form clusters; every other kind, the restart, resume and start
// references included, is used only by note_reference_time.
bool is_cluster_kind(SignalKind kind) {
  switch (kind) {
    case SignalKind::device_connected:
    case SignalKind::device_disconnected:
    case SignalKind::device_error:
    case SignalKind::driver_error:
    case SignalKind::display_connected:
    case SignalKind::display_disconnected:
    case SignalKind::display_configuration_changed:
      return true;
    default:
      return false;
  }
}

// Keeps one time per reference kind, overwritten by whichever such signal is ingested last,
// whatever its observed_at; a normal and an unexpected restart both set the same restart time.
void note_reference_time(ClusterState& state, const Signal& signal) {
  switch (signal.kind) {
    case SignalKind::system_restart:
    case SignalKind::system_unexpected_restart:
      state.last_restart_at = signal.observed_at;
      break;
    case SignalKind::system_resumed:
      state.last_resume_at = signal.observed_at;
      break;
    case SignalKind::ruveriduz_started:
      state.last_start_at = signal.observed_at;
      break;
    default:
      break;
  }
}

// A signal whose own detail object holds after_resume set to true counts as after a resume even
// when no resume signal was seen; a missing or non-object detail, or a non-boolean value, counts
// as unmarked.
bool marked_after_resume(const Signal& signal) {
  if (!signal.detail || !signal.detail->is_object()) return false;
  const auto found = signal.detail->find("after_resume");
  return found != signal.detail->end() && found->is_boolean() && found->get<bool>();
}

void count_excluded(Cluster& cluster, SignalContext context) {
  switch (context) {
    case SignalContext::after_resume:
      ++cluster.excluded_after_resume;
      break;
    case SignalContext::after_start:
      ++cluster.excluded_after_start;
      break;
    case SignalContext::after_restart:
      ++cluster.excluded_after_restart;
      break;
  }
}

// Both limits are inclusive: with first_at 0 and last_at 1'700'000, a signal at 1'800'000 joins
// (gap 100'000, span 1'800'000), while one at 1'800'001 does not, because the span is exceeded.
bool may_join(const Cluster& cluster, std::int64_t at) {
  return util::sat_sub(at, cluster.last_at) <= cluster_gap_ms &&
         util::sat_sub(at, cluster.first_at) <= cluster_span_ms;
}

// The signal joins as a copy, or moved when the caller gives it up (S is Signal).
template <typename S>
void join(Cluster& cluster, S&& signal) {
  // min and max let a member observed before the current first_at still widen the window.
  cluster.first_at = std::min(cluster.first_at, signal.observed_at);
  cluster.last_at = std::max(cluster.last_at, signal.observed_at);
  // Name and category follow the latest member that carries them; a member without one keeps the
  // earlier value.
  if (signal.device_name) cluster.device_name = signal.device_name;
  if (signal.category) cluster.category = signal.category;
  cluster.members.push_back(std::forward<S>(signal));
}

// Precondition: signal.device_key is set, which ingest_one checks before calling. Every field is
// read before the signal is forwarded into members, since a moved-from signal can no longer be
// read.
template <typename S>
Cluster open_cluster(S&& signal) {
  Cluster cluster;
  cluster.device_key = *signal.device_key;
  cluster.device_name = signal.device_name;
  cluster.category = signal.category;
  cluster.first_at = signal.observed_at;
  cluster.last_at = signal.observed_at;
  cluster.members.reserve(4);  // most clusters stay this small
  cluster.members.push_back(std::forward<S>(signal));
  return cluster;
}

template <typename S>
void ingest_one(ClusterState& state, S&& signal, std::vector<DetectedCandidate>& out) {
  note_reference_time(state, signal);
  if (!is_cluster_kind(signal.kind) || !signal.device_key ||
      signal.association == store::Association::none) {
    return;
  }
  // The member's own after_resume marker wins over the time windows; context_tag_at is consulted
  // only when the marker is absent.
  const auto context = marked_after_resume(signal)
                           ? std::optional<SignalContext>(SignalContext::after_resume)
                           : context_tag_at(state, signal.observed_at);
  const auto found = state.clusters.find(*signal.device_key);
  if (context) {
    // Kept out: counted by an open cluster, never a member.
    if (found != state.clusters.end()) count_excluded(found->second, *context);
    return;
  }
  if (found != state.clusters.end()) {
    if (may_join(found->second, signal.observed_at)) {
      join(found->second, std::forward<S>(signal));
      return;
    }
    // The next cluster of the device takes the place of the one it closes.
    const Cluster closed = std::exchange(found->second, open_cluster(std::forward<S>(signal)));
    if (auto detected = build_candidate(closed)) out.push_back(std::move(*detected));
    return;
  }
  Cluster opened = open_cluster(std::forward<S>(signal));
  // The key is copied out first so that moving the cluster into the map cannot leave the key
  // empty.
  std::string key = opened.device_key;
  state.clusters.emplace(std::move(key), std::move(opened));
}

}  // namespace

// Indexes by enum value, so the array order must match the declaration order of SignalContext.
std::string_view signal_context_name(SignalContext context) {
  static constexpr std::array<std::string_view, 3> names = {"after_resume", "after_start",
                                                            "after_restart"};
  return names[static_cast<std::size_t>(context)];
}

// Windows are checked resume, then start, then restart, and the first match names the context: a
// signal 30 s after both a resume and a restart is tagged after_resume.
std::optional<SignalContext> context_tag_at(const ClusterState& state, std::int64_t at) {
  if (within(state.last_resume_at, at, after_resume_window_ms)) return SignalContext::after_resume;
  if (within(state.last_start_at, at, after_start_window_ms)) return SignalContext::after_start;
  if (within(state.last_restart_at, at, after_restart_window_ms)) {
    return SignalContext::after_restart;
  }
  return std::nullopt;
}

// Ids must arrive ascending: any id not above the highest one seen is skipped, so a fresh state
// with highest 0 also skips ids of 0 and below.
std::vector<DetectedCandidate> ingest_signals(ClusterState& state,
                                              std::span<const store::Signal> signals) {
  std::vector<DetectedCandidate> closed;
  for (const Signal& signal : signals) {
    // Only stored signals (with an id) are clustered; an id seen before is a re-read.
    if (!signal.id || *signal.id <= state.highest_signal_id) continue;
    state.highest_signal_id = *signal.id;
    ingest_one(state, signal, closed);
  }
  return closed;
}

// Filters the same way, but moves each kept signal, so the caller's vector is left holding
// moved-from signals.
std::vector<DetectedCandidate> ingest_signals(ClusterState& state,
                                              std::vector<store::Signal>&& signals) {
  std::vector<DetectedCandidate> closed;
  for (Signal& signal : signals) {
    if (!signal.id || *signal.id <= state.highest_signal_id) continue;
    state.highest_signal_id = *signal.id;
    ingest_one(state, std::move(signal), closed);
  }
  return closed;
}

// Quiet means at least cluster_quiet_ms since last_at: with last_at 0, a cluster closes at now
// 180'000 but not at 179'999. Sorting gives a fixed output order, since the order of an
// unordered_map is unspecified. A cluster that no rule matches is dropped with no detection.
std::vector<DetectedCandidate> close_quiet_clusters(ClusterState& state, std::int64_t now) {
  std::vector<Cluster> quiet;
  for (auto it = state.clusters.begin(); it != state.clusters.end();) {
    if (util::sat_sub(now, it->second.last_at) >= cluster_quiet_ms) {
      quiet.push_back(std::move(it->second));
      it = state.clusters.erase(it);
    } else {
      ++it;
    }
  }
  std::stable_sort(quiet.begin(), quiet.end(), [](const Cluster& a, const Cluster& b) {
    if (a.first_at != b.first_at) return a.first_at < b.first_at;
    return a.device_key < b.device_key;  // char_traits<char> compares bytes as unsigned
  });
  std::vector<DetectedCandidate> detected;
  for (const Cluster& cluster : quiet) {
    if (auto candidate = build_candidate(cluster)) detected.push_back(std::move(*candidate));
  }
  return detected;
}

// Scans every member of every open cluster; nullopt when no cluster is open.
std::optional<std::int64_t> oldest_open_member(const ClusterState& state) {
  std::optional<std::int64_t> oldest;
  for (const auto& [key, cluster] : state.clusters) {
    for (const Signal& member : cluster.members) {
      if (member.id && (!oldest || *member.id < *oldest)) oldest = *member.id;
    }
  }
  return oldest;
}

}  // namespace ambertide::suggest
