// Detail objects as they come from the store or a producer: only allowed keys
// with booleans, numbers or short texts come out, and sanitising is idempotent.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "store/signal.h"
#include "util/json.h"

using namespace ambertide::store;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto value =
      ambertide::util::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!value) return 0;
  const auto kept = sanitize_details(*value);
  if (!kept) return 0;
  FUZZ_CHECK(kept->is_object() && !kept->empty());
  for (const auto& [key, entry] : kept->items()) {
    FUZZ_CHECK(std::find(SIGNAL_DETAIL_KEYS.begin(), SIGNAL_DETAIL_KEYS.end(), key) !=
               SIGNAL_DETAIL_KEYS.end());
    FUZZ_CHECK(entry.is_boolean() || entry.is_number() || entry.is_string());
    if (entry.is_string()) {
      FUZZ_CHECK(entry.get_ref<const std::string&>().size() <= max_detail_text_bytes);
    }
  }
  FUZZ_CHECK(sanitize_details(*kept) == kept);
  return 0;
}
