/*
 * Words a detected suggestion for display: detector_title gives a fixed title per detector, and
 * suggestion_description builds one sentence from the counts that detector uses and the window's
 * length. items_for picks those counts and words each through count_phrase, join_items links them
 * into a list, and duration_text words the length.
 */
#include "suggest/texts.h"

#include <algorithm>
#include <vector>

#include "util/saturating.h"

namespace ambertide::suggest {
namespace {

// The length is clamped at zero, so a window that ends before it starts reads as "within a
// minute"; e.g. 720001 ms rounds up to "over 13 minutes".
std::string duration_text(std::int64_t window_start, std::int64_t window_end) {
  const std::int64_t length = std::max<std::int64_t>(util::sat_sub(window_end, window_start), 0);
  if (length <= 60'000) return "within a minute";
  // Whole minutes rounded up, without overflowing near the top of the range.
  const std::int64_t minutes = length / 60'000 + (length % 60'000 != 0 ? 1 : 0);
  return "over " + std::to_string(minutes) + " minutes";
}

std::vector<std::string> items_for(const Counts& counts, Detector detector) {
  std::vector<std::string> items;
  switch (detector) {
    case Detector::reconnect_cycles:
      items.push_back(count_phrase(counts.disconnects, "disconnect"));
      items.push_back(count_phrase(counts.connects, "reconnect"));
      break;
    case Detector::device_problem: {
      // The word is "driver problem" only when every error is a driver error; a single device
      // error makes it "device problem".
      const bool driver_only = counts.device_errors == 0 && counts.driver_errors > 0;
      items.push_back(
          count_phrase(error_count(counts), driver_only ? "driver problem" : "device problem"));
      if (counts.cycles > 0) items.push_back(count_phrase(counts.cycles, "reconnect"));
      break;
    }
    case Detector::display_disruption:
      // Each display count is listed only when nonzero; if none is, join_items falls back to
      // "repeated changes".
      if (counts.display_disconnects > 0) {
        items.push_back(count_phrase(counts.display_disconnects, "disconnect"));
      }
      if (counts.display_connects > 0) {
        items.push_back(count_phrase(counts.display_connects, "reconnect"));
      }
      if (counts.display_changes > 0) {
        items.push_back(count_phrase(counts.display_changes, "configuration change"));
      }
      break;
  }
  return items;
}

std::string join_items(const std::vector<std::string>& items) {
  if (items.empty()) return "repeated changes";
  std::string text = items.front();
  // Middle items take commas and the last takes "and": three items give "a, b and c", and one item
  // gives just "a".
  for (std::size_t i = 1; i + 1 < items.size(); ++i) text += ", " + items[i];
  if (items.size() > 1) text += " and " + items.back();
  return text;
}

}  // namespace

std::string_view detector_title(Detector detector) {
  switch (detector) {
    case Detector::reconnect_cycles:
      return "Possible connection troubleshooting";
    case Detector::device_problem:
      return "Possible device troubleshooting";
    case Detector::display_disruption:
      return "Possible display troubleshooting";
  }
  // Reached only for a value outside the three enumerators, giving an empty title.
  return {};
}

std::string count_phrase(std::uint64_t n, std::string_view word) {
  if (n == 1) return "1 " + std::string(word);
  return std::to_string(n) + " " + std::string(word) + "s";
}

std::string suggestion_description(const Counts& counts, Detector detector,
                                   std::int64_t window_start, std::int64_t window_end) {
  return "Ambertide noticed " + join_items(items_for(counts, detector)) + " " +
         duration_text(window_start, window_end) + ".";
}

}  // namespace ambertide::suggest
