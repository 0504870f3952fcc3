// Twenty thousand signals the way a real computer produces them over four
// months: a flaky receiver and webcam, device errors, display flicker, sleep and
// wake, restarts. Deterministic, so every run measures the same rows.
#pragma once

#include <cstdint>
#include <vector>

#include "store/signal.h"

namespace ambertide::bench {

inline constexpr std::int64_t bench_start_ms = 1'767'225'600'000;  // 2026-01-01T00:00:00Z
inline constexpr std::int64_t four_months_ms = 120LL * 86'400'000;

// `count` signals, oldest first, spread over four months per 20 000 signals.
std::vector<store::Signal> realistic_signals(std::size_t count);

// The time just after the last generated signal.
std::int64_t realistic_end_ms(std::size_t count);

}  // namespace ambertide::bench
