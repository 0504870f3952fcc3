// Counts the bytes held through operator new so a benchmark can report the peak
// memory of one piece of work. Only this benchmark binary replaces operator new.
#pragma once

#include <cstdint>

namespace ambertide::bench {

// Starts a new peak at the bytes held now.
void reset_peak_bytes();
// The most bytes held since the last reset, less those held at the reset.
std::uint64_t peak_bytes_since_reset();

}  // namespace ambertide::bench
