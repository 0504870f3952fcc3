// A parsed JSON value that keeps every member of an object as written, in
// order and with repeats. nlohmann::json keeps only the last of two equal
// keys, so it cannot tell a backend row that names a field twice; the row
// readers need to see both to refuse them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace ambertide::account {

struct RawMember;

struct RawJson {
  enum class Type : std::uint8_t {
    null,
    boolean,
    integer,
    unsigned_integer,
    floating,
    string,
    array,
    object
  };

  Type type = Type::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;                // string
  std::vector<RawJson> items;      // array
  std::vector<RawMember> members;  // object, as written

  bool is_null() const { return type == Type::null; }
  bool is_string() const { return type == Type::string; }
  bool is_array() const { return type == Type::array; }
  bool is_object() const { return type == Type::object; }
};

struct RawMember {
  std::string key;
  RawJson value;
};

// One whole JSON text with nothing but white space after it; the error is the
// reader's message. Nesting deeper than util::json_max_depth is refused, so a
// hostile answer cannot exhaust the stack.
util::Result<RawJson> parse_raw_json(std::string_view text);

// What a value is, for error texts: "integer `5`", "string \"x\"", "map", ...
std::string describe_raw_json(const RawJson& value);

}  // namespace ambertide::account
