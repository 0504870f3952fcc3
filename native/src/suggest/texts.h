// The texts that present a suggestion: its title and its sentence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "suggest/counts.h"
#include "suggest/detection.h"

namespace ambertide::suggest {

std::string_view detector_title(Detector detector);

// "1 word" for one, "n words" otherwise (0 included).
std::string count_phrase(std::uint64_t n, std::string_view word);

// "Ambertide noticed 3 disconnects and 3 reconnects over 12 minutes."
std::string suggestion_description(const Counts& counts, Detector detector,
                                   std::int64_t window_start, std::int64_t window_end);

}  // namespace ambertide::suggest
