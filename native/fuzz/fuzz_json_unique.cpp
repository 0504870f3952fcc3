// The duplicate-refusing JSON parse: it accepts exactly the documents the
// ordinary parse accepts that repeat no key within one object.
#include <cstdint>
#include <string_view>

#include "duplicate_finder.h"
#include "fuzz_check.h"
#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto plain = ambertide::util::parse_json(text);
  const auto unique = ambertide::util::parse_json_unique_keys(text);
  if (!plain) {
    FUZZ_CHECK(!unique);
    return 0;
  }
  FUZZ_CHECK(unique.has_value() == !ambertide::fuzz::repeats_a_key(text));
  if (unique) FUZZ_CHECK(*unique == *plain);
  return 0;
}
