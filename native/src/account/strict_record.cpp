/*
 * Implements the non-template parts of strict reading. It provides the string readers that the
 * field() lambdas call for text members, and the error-text builders that read_strict_record uses,
 * so every record reports the same wording. A required string accepts only a JSON string. An
 * optional one also accepts null, which resets it to none.
 */
#include "account/strict_record.h"

namespace ambertide::account::strict_detail {
namespace {

util::Status expect_string(const RawJson& value) {
  if (value.is_string()) return {};
  return util::fail("invalid type: " + describe_raw_json(value) + ", expected a string");
}

}  // namespace

util::Status read_value(const RawJson& value, std::string& out) {
  if (auto ok = expect_string(value); !ok) return ok;
  out = value.text;
  return {};
}

util::Status read_value(const RawJson& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  if (auto ok = expect_string(value); !ok) return ok;
  out = value.text;
  return {};
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

// Example: invalid_length(2, "IdRow", 1) gives "invalid length 2, expected struct IdRow with 1
// element"; any other count takes the plural "elements".
std::string invalid_length(std::size_t length, std::string_view record, std::size_t expected) {
  return "invalid length " + std::to_string(length) + ", expected struct " + std::string(record) +
         " with " + std::to_string(expected) + (expected == 1 ? " element" : " elements");
}

std::string invalid_record_type(const RawJson& value, std::string_view record) {
  return "invalid type: " + describe_raw_json(value) + ", expected struct " + std::string(record);
}

}  // namespace ambertide::account::strict_detail
