// The ten evidence counters of a suggestion and the stored JSON forms of the
// counters and of the reason list.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace ambertide::suggest {

struct Counts {
  std::uint64_t disconnects = 0;
  std::uint64_t connects = 0;
  std::uint64_t cycles = 0;
  std::uint64_t device_errors = 0;
  std::uint64_t driver_errors = 0;
  std::uint64_t display_disconnects = 0;
  std::uint64_t display_connects = 0;
  std::uint64_t display_changes = 0;
  std::uint64_t display_returns = 0;
  std::uint64_t display_cycles = 0;

  bool operator==(const Counts&) const = default;
};

struct CountsField {
  std::string_view name;
  std::uint64_t Counts::*member;
};

// The counters in their stored order.
inline constexpr std::array<CountsField, 10> counts_fields = {{
    {"disconnects", &Counts::disconnects},
    {"connects", &Counts::connects},
    {"cycles", &Counts::cycles},
    {"device_errors", &Counts::device_errors},
    {"driver_errors", &Counts::driver_errors},
    {"display_disconnects", &Counts::display_disconnects},
    {"display_connects", &Counts::display_connects},
    {"display_changes", &Counts::display_changes},
    {"display_returns", &Counts::display_returns},
    {"display_cycles", &Counts::display_cycles},
}};

// Counter by counter, saturating.
Counts add_counts(const Counts& a, const Counts& b);

// device_errors + driver_errors, saturating.
std::uint64_t error_count(const Counts& counts);

// Compact JSON object with the ten keys in stored order.
util::Result<std::string> encode_counts(const Counts& counts);
// Accepts that object in any key order (unknown keys ignored, all ten required,
// none repeated) or an array of exactly ten counters in stored order.
util::Result<Counts> decode_counts(std::string_view text);

// Compact JSON array of strings.
util::Result<std::string> encode_reasons(const std::vector<std::string>& reasons);
util::Result<std::vector<std::string>> decode_reasons(std::string_view text);

}  // namespace ambertide::suggest
