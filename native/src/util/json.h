// JSON helpers over nlohmann::json that never throw.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

namespace ambertide::util {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Compact (indent < 0) or indented text; invalid UTF-8 in strings becomes U+FFFD.
std::string dump_json(const Json& value, int indent = -1);
std::string dump_json(const OrderedJson& value, int indent = -1);

// Parses a whole text; the error is the parser's message.
Result<Json> parse_json(std::string_view text);
// As parse_json, but an object that repeats a key is an error.
Result<Json> parse_json_unique_keys(std::string_view text);

}  // namespace ambertide::util
