/*
 * Judges one closed cluster and builds its DetectedCandidate. gather sorts the members by time and
 * derives the counters, the disconnect/connect pairs and the times of changes to new display
 * modes. Three matchers then run in a fixed order: device problem, reconnect cycles, display
 * disruption. The first match sets the detector, tier and suggested category. The candidate's
 * window runs from the earliest to the latest member, its suggested length is that window clamped
 * to limits, and its reasons record the evidence, the exclusions and the tier as short tokens.
 */
#include "suggest/rules.h"

#include <algorithm>
#include <array>

#include "util/saturating.h"

namespace ambertide::suggest {
namespace {

using store::Signal;
using store::SignalKind;

struct Pair {
  std::int64_t disconnect_at;
  std::int64_t connect_at;
};

// A display mode: width, height and refresh rate; a part is absent unless the
// detail holds a non-negative integer for it.
using Mode = std::array<std::optional<std::uint64_t>, 3>;

// sorted holds pointers into the cluster's members, so Evidence is valid only while that cluster
// lives unchanged.
struct Evidence {
  std::vector<const Signal*> sorted;  // by observed_at, then id
  Counts counts;
  std::vector<Pair> pairs;
  std::vector<Pair> display_pairs;
  std::vector<std::int64_t> mode_change_times;
};

// Members without an id sort as id 0; equal times and ids keep their joining order because the
// sort is stable.
std::vector<const Signal*> sorted_members(const Cluster& cluster) {
  std::vector<const Signal*> sorted;
  sorted.reserve(cluster.members.size());
  for (const Signal& member : cluster.members) sorted.push_back(&member);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Signal* a, const Signal* b) {
    if (a->observed_at != b->observed_at) return a->observed_at < b->observed_at;
    return a->id.value_or(0) < b->id.value_or(0);
  });
  return sorted;
}

// Pairs each connect with the oldest unpaired disconnect before it.
std::vector<Pair> pair_up(const std::vector<const Signal*>& sorted, SignalKind gone,
                          SignalKind back) {
  std::vector<Pair> pairs;
  // A queue as a list and a read position: most clusters pair nothing, and a
  // deque would allocate even then.
  std::vector<std::int64_t> waiting;
  std::size_t oldest = 0;
  for (const Signal* member : sorted) {
    if (member->kind == gone) {
      waiting.push_back(member->observed_at);
    } else if (member->kind == back && oldest < waiting.size()) {
      pairs.push_back({waiting[oldest++], member->observed_at});
    }
  }
  return pairs;
}

// Only non-negative integers count, so a fractional refresh rate or a negative width makes that
// part absent.
std::optional<std::uint64_t> mode_part(const Signal& signal, const char* key) {
  if (!signal.detail || !signal.detail->is_object()) return std::nullopt;
  const auto found = signal.detail->find(key);
  if (found == signal.detail->end()) return std::nullopt;
  if (found->is_number_unsigned()) return found->get<std::uint64_t>();
  if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(found->get<std::int64_t>());
  }
  return std::nullopt;
}

// Nullopt only when all three parts are absent; a partial mode, such as a width alone, is its own
// mode, compared part by part with absence included.
std::optional<Mode> read_mode(const Signal& signal, const char* width, const char* height,
                              const char* refresh) {
  Mode mode = {mode_part(signal, width), mode_part(signal, height), mode_part(signal, refresh)};
  if (!mode[0] && !mode[1] && !mode[2]) return std::nullopt;
  return mode;
}

// Times of the configuration changes that moved to a mode not seen before.
std::vector<std::int64_t> mode_changes(const std::vector<const Signal*>& sorted) {
  std::vector<Mode> seen;
  const auto remember = [&seen](const Mode& mode) {
    if (std::find(seen.begin(), seen.end(), mode) != seen.end()) return false;
    seen.push_back(mode);
    return true;
  };
  std::vector<std::int64_t> changes;
  for (const Signal* member : sorted) {
    if (member->kind != SignalKind::display_configuration_changed) continue;
    if (const auto previous =
            read_mode(*member, "previous_width", "previous_height", "previous_refresh_hz")) {
      remember(*previous);
    }
    const auto mode = read_mode(*member, "width", "height", "refresh_hz");
    if (!mode || remember(*mode)) changes.push_back(member->observed_at);
  }
  return changes;
}

// connects and disconnects are raw counts, while cycles and display_cycles count pairs.
// Configuration changes that did not reach a new mode become display_returns: 5 changes with 2 new
// modes give 3. The subtraction cannot underflow, since every mode change comes from a
// configuration change.
Evidence gather(const Cluster& cluster) {
  Evidence evidence;
  evidence.sorted = sorted_members(cluster);
  Counts& counts = evidence.counts;
  std::uint64_t configuration_changes = 0;
  for (const Signal* member : evidence.sorted) {
    switch (member->kind) {
      case SignalKind::device_disconnected:
        ++counts.disconnects;
        break;
      case SignalKind::device_connected:
        ++counts.connects;
        break;
      case SignalKind::device_error:
        ++counts.device_errors;
        break;
      case SignalKind::driver_error:
        ++counts.driver_errors;
        break;
      case SignalKind::display_connected:
        ++counts.display_connects;
        break;
      case SignalKind::display_disconnected:
        ++counts.display_disconnects;
        break;
      case SignalKind::display_configuration_changed:
        ++configuration_changes;
        break;
      default:
        break;
    }
  }
  evidence.pairs =
      pair_up(evidence.sorted, SignalKind::device_disconnected, SignalKind::device_connected);
  evidence.display_pairs =
      pair_up(evidence.sorted, SignalKind::display_disconnected, SignalKind::display_connected);
  evidence.mode_change_times = mode_changes(evidence.sorted);
  counts.cycles = evidence.pairs.size();
  counts.display_cycles = evidence.display_pairs.size();
  counts.display_changes = evidence.mode_change_times.size();
  counts.display_returns = configuration_changes - counts.display_changes;
  return evidence;
}

struct Match {
  Detector detector;
  Tier tier;
  const char* category;
};

// Needs at least one cycle and one error, with the first error at or before some pair's
// disconnect: an error at 10 and a drop at 20 match, while errors only after every drop do not.
// Two cycles or two errors make it strong.
std::optional<Match> match_device_problem(const Evidence& evidence) {
  const Counts& counts = evidence.counts;
  const std::uint64_t errors = error_count(counts);
  if (counts.cycles < 1 || errors < 1) return std::nullopt;
  std::optional<std::int64_t> first_error;
  for (const Signal* member : evidence.sorted) {
    if (member->kind == SignalKind::device_error || member->kind == SignalKind::driver_error) {
      first_error = member->observed_at;
      break;
    }
  }
  const bool error_before_a_drop =
      first_error && std::any_of(evidence.pairs.begin(), evidence.pairs.end(),
                                 [&](const Pair& p) { return *first_error <= p.disconnect_at; });
  if (!error_before_a_drop) return std::nullopt;
  const Tier tier = counts.cycles >= 2 || errors >= 2 ? Tier::strong : Tier::possible;
  return Match{Detector::device_problem, tier, "drivers_software"};
}

// Looks for any three consecutive pairs whose span, from the first disconnect to the third
// connect, is within reconnect_triple_ms. The tier is set by the total number of cycles (4 or more
// is strong), not by that triple.
std::optional<Match> match_reconnect_cycles(const Evidence& evidence) {
  const auto& pairs = evidence.pairs;
  for (std::size_t i = 0; i + 2 < pairs.size(); ++i) {
    if (util::sat_sub(pairs[i + 2].connect_at, pairs[i].disconnect_at) <= reconnect_triple_ms) {
      const Tier tier = evidence.counts.cycles >= 4 ? Tier::strong : Tier::possible;
      return Match{Detector::reconnect_cycles, tier, "connectivity"};
    }
  }
  return std::nullopt;
}

bool is_display_kind(SignalKind kind) {
  return kind == SignalKind::display_connected || kind == SignalKind::display_disconnected ||
         kind == SignalKind::display_configuration_changed;
}

// Only clusters made entirely of display kinds qualify. From any member's time t, it counts the
// pairs lying wholly in [t, t + display_reach_ms] and the mode changes in that range; it needs 2
// pairs, 3 changes, or 1 pair plus 2 changes. Ties between changes and cycles give connectivity.
std::optional<Match> match_display_disruption(const Evidence& evidence) {
  if (!std::all_of(evidence.sorted.begin(), evidence.sorted.end(),
                   [](const Signal* m) { return is_display_kind(m->kind); })) {
    return std::nullopt;
  }
  const auto disrupted_from = [&](std::int64_t t) {
    const std::int64_t reach = util::sat_add(t, display_reach_ms);
    const auto pairs =
        std::count_if(evidence.display_pairs.begin(), evidence.display_pairs.end(),
                      [&](const Pair& p) { return p.disconnect_at >= t && p.connect_at <= reach; });
    const auto changes =
        std::count_if(evidence.mode_change_times.begin(), evidence.mode_change_times.end(),
                      [&](std::int64_t at) { return at >= t && at <= reach; });
    return pairs >= 2 || changes >= 3 || (pairs >= 1 && changes >= 2);
  };
  if (!std::any_of(evidence.sorted.begin(), evidence.sorted.end(),
                   [&](const Signal* m) { return disrupted_from(m->observed_at); })) {
    return std::nullopt;
  }
  const Counts& counts = evidence.counts;
  const Tier tier =
      counts.display_changes >= 2 && counts.display_cycles >= 2 ? Tier::strong : Tier::possible;
  const char* category = counts.display_changes > counts.display_cycles ? "setup" : "connectivity";
  return Match{Detector::display_disruption, tier, category};
}

// Joins a label and a number, so ("display_cycles", 2) gives "display_cycles:2".
std::string numbered(std::string_view label, std::uint64_t n) {
  return std::string(label) + ":" + std::to_string(n);
}

}  // namespace

// Milliseconds become whole seconds rounded down, and negative spans give 0: 90'500 ms gives 90.
std::int64_t window_seconds(std::int64_t window_start, std::int64_t window_end) {
  return std::max<std::int64_t>(util::sat_sub(window_end, window_start), 0) / 1000;
}

std::int64_t suggested_seconds_for_window(std::int64_t window_start, std::int64_t window_end) {
  return std::clamp(window_seconds(window_start, window_end), min_suggested_seconds,
                    max_suggested_seconds);
}

bool is_capped_window(std::int64_t window_start, std::int64_t window_end) {
  return util::sat_sub(window_end, window_start) >= capped_window_ms;
}

// Tokens come in a fixed order, with the exactness token first and the tier last. With all members
// exact, 3 cycles, a 0 to 95'000 window, nothing excluded and a strong tier, the list is
// exact_device, reconnect_cycles:3, window_seconds:95, tier:strong, plus the capped token if
// 95'000 reaches capped_window_ms.
std::vector<std::string> candidate_reasons(const Counts& counts, std::int64_t window_start,
                                           std::int64_t window_end, bool all_exact,
                                           const ExcludedCounts& excluded, Tier tier) {
  std::vector<std::string> reasons;
  reasons.emplace_back(all_exact ? "exact_device" : "single_model_match");
  if (counts.cycles > 0) reasons.push_back(numbered("reconnect_cycles", counts.cycles));
  if (counts.device_errors > 0) reasons.emplace_back("problem_reported");
  if (counts.driver_errors > 0) reasons.emplace_back("driver_problem_reported");
  if (counts.display_cycles > 0)
    reasons.push_back(numbered("display_cycles", counts.display_cycles));
  if (counts.display_changes > 0) {
    reasons.push_back(numbered("display_changes", counts.display_changes));
  }
  if (counts.display_returns > 0) {
    reasons.push_back(numbered("display_returns_excluded", counts.display_returns));
  }
  reasons.push_back(numbered("window_seconds",
                             static_cast<std::uint64_t>(window_seconds(window_start, window_end))));
  if (is_capped_window(window_start, window_end)) {
    reasons.emplace_back(reason_capped_at_max_window);
  }
  const std::pair<SignalContext, std::uint64_t> kept_out[] = {
      {SignalContext::after_resume, excluded.after_resume},
      {SignalContext::after_start, excluded.after_start},
      {SignalContext::after_restart, excluded.after_restart},
  };
  for (const auto& [context, n] : kept_out) {
    // The token comes from the context name, so 2 exclusions after a resume give
    // "after_resume_excluded:2".
    if (n > 0)
      reasons.push_back(numbered(std::string(signal_context_name(context)) + "_excluded", n));
  }
  reasons.push_back("tier:" + std::string(tier_name(tier)));
  return reasons;
}

std::optional<DetectedCandidate> build_candidate(const Cluster& cluster) {
  // Every rule needs three signals at least (a drop, its return and an error;
  // three mode changes; two display cycles take four), and most clusters are
  // a lone signal or two.
  if (cluster.members.size() < 3) return std::nullopt;
  const Evidence evidence = gather(cluster);
  // The order decides overlaps: a cluster with an error before a drop is reported as a device
  // problem even if it would also match reconnect cycles.
  auto match = match_device_problem(evidence);
  if (!match) match = match_reconnect_cycles(evidence);
  if (!match) match = match_display_disruption(evidence);
  if (!match) return std::nullopt;

  DetectedCandidate detected;
  detected.device_key = cluster.device_key;
  detected.device_name = cluster.device_name;
  detected.device_category = cluster.category;
  detected.detector = match->detector;
  detected.tier = match->tier;
  detected.suggested_category = match->category;
  // sorted is never empty here, since at least three members passed the size check.
  detected.window_start = evidence.sorted.front()->observed_at;
  detected.window_end = evidence.sorted.back()->observed_at;
  detected.suggested_seconds =
      suggested_seconds_for_window(detected.window_start, detected.window_end);
  detected.counts = evidence.counts;
  const bool all_exact =
      std::all_of(cluster.members.begin(), cluster.members.end(),
                  [](const Signal& m) { return m.association == store::Association::exact; });
  detected.reasons = candidate_reasons(
      detected.counts, detected.window_start, detected.window_end, all_exact,
      {cluster.excluded_after_resume, cluster.excluded_after_start, cluster.excluded_after_restart},
      detected.tier);
  // Sorting and removing duplicates keep signal_ids ascending with no repeats; members without an
  // id are skipped.
  for (const Signal& member : cluster.members) {
    if (member.id) detected.signal_ids.push_back(*member.id);
  }
  std::sort(detected.signal_ids.begin(), detected.signal_ids.end());
  detected.signal_ids.erase(std::unique(detected.signal_ids.begin(), detected.signal_ids.end()),
                            detected.signal_ids.end());
  return detected;
}

}  // namespace ambertide::suggest
