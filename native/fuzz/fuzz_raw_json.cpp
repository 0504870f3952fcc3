// The order-keeping reader: it accepts exactly the JSON texts the library
// accepts that nest no deeper than the limit, keeps every member as written,
// and, with repeats folded as the library folds them, is the library's value.
#include <cstdint>
#include <string_view>

#include "account/raw_json.h"
#include "fuzz_check.h"
#include "json_shape.h"
#include "util/json.h"

using namespace ambertide;
using account::RawJson;

namespace {

// Accepted values nest at most the limit, so this recursion is bounded.
util::OrderedJson fold(const RawJson& value, std::size_t& members) {
  switch (value.type) {
    case RawJson::Type::null:
      return nullptr;
    case RawJson::Type::boolean:
      return value.boolean;
    case RawJson::Type::integer:
      return value.integer;
    case RawJson::Type::unsigned_integer:
      return value.unsigned_integer;
    case RawJson::Type::floating:
      return value.floating;
    case RawJson::Type::string:
      return value.text;
    case RawJson::Type::array: {
      auto array = util::OrderedJson::array();
      for (const auto& item : value.items) array.push_back(fold(item, members));
      return array;
    }
    case RawJson::Type::object: {
      auto object = util::OrderedJson::object();
      for (const auto& member : value.members) {
        ++members;
        object[member.key] = fold(member.value, members);
      }
      return object;
    }
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto raw = account::parse_raw_json(text);
  const auto shape = fuzz::measure_json(text);
  FUZZ_CHECK(raw.has_value() == (shape.valid && shape.deepest <= util::json_max_depth));
  if (!raw) return 0;
  std::size_t members = 0;
  FUZZ_CHECK(fold(*raw, members) == util::OrderedJson::parse(text));
  FUZZ_CHECK(members == shape.members);
  (void)account::describe_raw_json(*raw);
  return 0;
}
