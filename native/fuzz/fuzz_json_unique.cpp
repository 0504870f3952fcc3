// The JSON parses: each accepts exactly the documents the library accepts
// that nest no deeper than the limit, and reads the library's own value; the
// duplicate-refusing one also refuses a key repeated within one object.
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "json_shape.h"
#include "util/json.h"

using namespace ambertide;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto plain = util::parse_json(text);
  const auto ordered = util::parse_ordered_json(text);
  const auto unique = util::parse_json_unique_keys(text);
  const auto shape = fuzz::measure_json(text);
  const bool readable = shape.valid && shape.deepest <= util::json_max_depth;
  FUZZ_CHECK(plain.has_value() == readable);
  FUZZ_CHECK(ordered.has_value() == readable);
  if (!readable) {
    FUZZ_CHECK(!unique);
    return 0;
  }
  FUZZ_CHECK(*plain == util::Json::parse(text));
  FUZZ_CHECK(*ordered == util::OrderedJson::parse(text));
  FUZZ_CHECK(unique.has_value() == !fuzz::repeats_a_key(text));
  if (unique) FUZZ_CHECK(*unique == *plain);
  return 0;
}
