// What the rules make of one closed cluster: the detector that matched, how
// sure it is, and the evidence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "suggest/counts.h"

namespace ambertide::suggest {

enum class Detector : std::uint8_t { reconnect_cycles, device_problem, display_disruption };
enum class Tier : std::uint8_t { possible, strong };

std::string_view detector_name(Detector detector);
std::string_view tier_name(Tier tier);
// Exact, case-sensitive names; any other text is nothing.
std::optional<Detector> parse_detector(std::string_view name);
std::optional<Tier> parse_tier(std::string_view name);

struct DetectedCandidate {
  std::string device_key;
  std::optional<std::string> device_name;
  std::optional<std::string> device_category;
  Detector detector = Detector::reconnect_cycles;
  std::int64_t window_start = 0;
  std::int64_t window_end = 0;
  std::int64_t suggested_seconds = 60;
  std::string suggested_category;
  Tier tier = Tier::possible;
  std::vector<std::string> reasons;
  Counts counts;
  std::vector<std::int64_t> signal_ids;  // ascending, no repeats

  bool operator==(const DetectedCandidate&) const = default;
};

}  // namespace ambertide::suggest
