// Stored counters, reasons and user adjustments, as read back from the store
// and the window.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "suggest/adjustment.h"
#include "suggest/counts.h"

using namespace ambertide::suggest;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Any text the counts decoder accepts must encode without failure and decode back to an equal
  // value. Encoding is therefore lossless for everything decoding yields.
  if (const auto counts = decode_counts(text)) {
    const auto encoded = encode_counts(*counts);
    FUZZ_CHECK(encoded.has_value());
    const auto again = decode_counts(*encoded);
    FUZZ_CHECK(again.has_value() && *again == *counts);
  }
  // Reasons go through the same round trip: accepted text, encoded and decoded again, must compare
  // equal.
  if (const auto reasons = decode_reasons(text)) {
    const auto encoded = encode_reasons(*reasons);
    FUZZ_CHECK(encoded.has_value());
    const auto again = decode_reasons(*encoded);
    FUZZ_CHECK(again.has_value() && *again == *reasons);
  }
  if (const auto adjustment = decode_adjustment(text)) {
    // Only an adjustment that passes validation is held to the bounds: minutes within 1..1440 when
    // present, and a category that is non-empty with size at most 40 when present. A decoded
    // adjustment that fails validation is not checked further.
    if (validate_adjustment(*adjustment)) {
      if (adjustment->minutes)
        FUZZ_CHECK(*adjustment->minutes >= 1 && *adjustment->minutes <= 1440);
      if (adjustment->category) {
        FUZZ_CHECK(!adjustment->category->empty() && adjustment->category->size() <= 40);
      }
    }
  }
  return 0;
}
