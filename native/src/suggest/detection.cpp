/*
 * Maps the Detector and Tier enums to their stored names and back. Both directions use the same
 * arrays, so each array's order must match its enum's declaration order. Parsing compares names
 * exactly in a linear scan, and any unknown name gives nullopt.
 */
#include "suggest/detection.h"

#include <array>

namespace ambertide::suggest {
namespace {

constexpr std::array<std::string_view, 3> detector_names = {"reconnect_cycles", "device_problem",
                                                            "display_disruption"};
constexpr std::array<std::string_view, 2> tier_names = {"possible", "strong"};

}  // namespace

std::string_view detector_name(Detector detector) {
  return detector_names[static_cast<std::size_t>(detector)];
}

std::string_view tier_name(Tier tier) {
  return tier_names[static_cast<std::size_t>(tier)];
}

std::optional<Detector> parse_detector(std::string_view name) {
  for (std::size_t i = 0; i < detector_names.size(); ++i) {
    if (detector_names[i] == name) return static_cast<Detector>(i);
  }
  return std::nullopt;
}

std::optional<Tier> parse_tier(std::string_view name) {
  for (std::size_t i = 0; i < tier_names.size(); ++i) {
    if (tier_names[i] == name) return static_cast<Tier>(i);
  }
  return std::nullopt;
}

}  // namespace ambertide::suggest
