// JSON helpers over nlohmann::json that never throw.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace ambertide::util {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Every parse here refuses nesting deeper than this: copying, comparing and
// dumping a value recurse, so outside input must not choose the depth.
inline constexpr std::size_t json_max_depth = 128;

// Compact (indent < 0) or indented text; invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const Json& value, int indent = -1);
std::string dump_json(const OrderedJson& value, int indent = -1);

// Parses a whole text; the error is the parser's message.
Result<Json> parse_json(std::string_view text);
// As parse_json, but an object that repeats a key is an error.
Result<Json> parse_json_unique_keys(std::string_view text);
// As parse_json, keeping the members of objects in their written order.
Result<OrderedJson> parse_ordered_json(std::string_view text);

// A JSON object read for a request that must be answered even when one of its
// members is too deep to keep: such a member is null in `object` and its key
// listed in `too_deep`, and the rest is read as parse_ordered_json does.
struct JsonMembers {
  OrderedJson object;
  std::vector<std::string> too_deep;
};
// Fails for anything but an object, and when the object itself cannot be read.
Result<JsonMembers> parse_json_members(std::string_view text);

}  // namespace ambertide::util
