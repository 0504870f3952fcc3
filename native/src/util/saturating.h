// Time arithmetic saturates instead of overflowing.
#pragma once

#include <cstdint>
#include <limits>

namespace ambertide::util {

constexpr std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // An overflowing sum has both operands of one sign, so the sign of b alone picks the bound.
  if (__builtin_add_overflow(a, b, &r)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

constexpr std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  // a - b overflows upward only when b is negative, e.g. 0 - INT64_MIN gives the maximum.
  if (__builtin_sub_overflow(a, b, &r)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return r;
}

constexpr std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) {
    // Overflow takes the sign of the true product: the minimum when exactly one factor is
    // negative.
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
  }
  return r;
}

// An unsigned count capped to the largest value SQLite binds (i64::MAX).
constexpr std::int64_t cap_to_i64(std::uint64_t n) {
  // Counts above i64::MAX become i64::MAX; smaller ones convert unchanged.
  return n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(n);
}

}  // namespace ambertide::util
