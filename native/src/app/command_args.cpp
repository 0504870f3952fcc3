/*
 * Reads typed values out of a command's JSON arguments. Each getter looks the key up through find,
 * which treats a non-object argument set, a missing key and a null value alike. It then checks the
 * JSON type strictly and, for numbers, the range. Most required getters wrap the optional ones, so
 * a wrong type is reported before a missing key is considered. Every error message is built by
 * missing or refused, which name the key and the command.
 */
#include "app/command_args.h"

#include <limits>

namespace ambertide::app {

namespace {

constexpr std::string_view expected_text = "expected a string";
constexpr std::string_view expected_bool = "expected true or false";
constexpr std::string_view expected_i64 =
    "expected an integer from -9223372036854775808 to 9223372036854775807";
constexpr std::string_view expected_u32 = "expected an integer from 0 to 4294967295";
constexpr std::string_view expected_u64 = "expected an integer from 0 to 18446744073709551615";
constexpr std::string_view expected_object = "expected an object";

// Numbers and booleans are shown as sent; texts, arrays and objects only by
// their kind, so an error never echoes a long or private value.
std::string describe(const util::Json& value) {
  switch (value.type()) {
    case util::Json::value_t::string:
      return "a string";
    case util::Json::value_t::array:
      return "an array";
    case util::Json::value_t::object:
      return "an object";
    case util::Json::value_t::boolean:
    case util::Json::value_t::number_integer:
    case util::Json::value_t::number_unsigned:
    case util::Json::value_t::number_float:
      // Scalars are shown in JSON form, so a refused -1 appears as -1 and a boolean as true or
      // false.
      return util::dump_json(value);
    default:
      return "null";
  }
}

// The JSON reader keeps non-negative integers as unsigned and negative ones as
// signed; anything written with a fraction or an exponent is a float, and is
// refused even when its value is whole.
std::optional<std::int64_t> as_i64(const util::Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    // An unsigned value above the signed maximum, such as 9223372036854775808, cannot be held and
    // is refused.
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const util::Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    // Negative integers are refused, so -1 fails as an unsigned value.
    if (n < 0) return std::nullopt;
    return static_cast<std::uint64_t>(n);
  }
  return std::nullopt;
}

}  // namespace

// Only the view and the reference are kept; neither is copied.
CommandArgs::CommandArgs(std::string_view command, const util::Json& args)
    : command_(command), args_(args) {}

const util::Json* CommandArgs::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(key);
  // Null is treated as absent, so an optional getter gives none and a required one reports a
  // missing key.
  if (it == args_.end() || it->is_null()) return nullptr;
  return &*it;
}

std::unexpected<std::string> CommandArgs::missing(std::string_view key) const {
  return util::fail("invalid args `" + std::string(key) + "` for command `" +
                    std::string(command_) + "`: missing required key");
}

std::unexpected<std::string> CommandArgs::refused(std::string_view key, std::string_view expected,
                                                  const util::Json& found) const {
  return util::fail("invalid args `" + std::string(key) + "` for command `" +
                    std::string(command_) + "`: " + std::string(expected) + ", found " +
                    describe(found));
}

util::Result<std::string> CommandArgs::required_text(std::string_view key) const {
  auto text = optional_text(key);
  if (!text) return util::fail(text.error());
  // Reached only when the key is absent or null; a present non-string has already failed as
  // refused.
  if (!*text) return missing(key);
  return std::move(**text);
}

util::Result<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const util::Json* value = find(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return refused(key, expected_text, *value);
  return value->get<std::string>();
}

util::Result<bool> CommandArgs::required_bool(std::string_view key) const {
  const util::Json* value = find(key);
  // This getter checks presence directly, since there is no optional boolean getter to wrap.
  if (value == nullptr) return missing(key);
  if (!value->is_boolean()) return refused(key, expected_bool, *value);
  return value->get<bool>();
}

util::Result<std::int64_t> CommandArgs::required_i64(std::string_view key) const {
  auto n = optional_i64(key);
  if (!n) return util::fail(n.error());
  if (!*n) return missing(key);
  return **n;
}

util::Result<std::optional<std::int64_t>> CommandArgs::optional_i64(std::string_view key) const {
  const util::Json* value = find(key);
  if (value == nullptr) return std::nullopt;
  const auto n = as_i64(*value);
  // Floats, strings and integers beyond the signed range all get the same i64 message.
  if (!n) return refused(key, expected_i64, *value);
  return *n;
}

util::Result<std::optional<std::uint32_t>> CommandArgs::optional_u32(std::string_view key) const {
  const util::Json* value = find(key);
  if (value == nullptr) return std::nullopt;
  const auto n = as_u64(*value);
  // The range is checked after the unsigned read: 4294967296 and -1 both get the u32 message.
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) {
    return refused(key, expected_u32, *value);
  }
  return static_cast<std::uint32_t>(*n);
}

util::Result<std::optional<std::uint64_t>> CommandArgs::optional_u64(std::string_view key) const {
  const util::Json* value = find(key);
  if (value == nullptr) return std::nullopt;
  const auto n = as_u64(*value);
  if (!n) return refused(key, expected_u64, *value);
  return *n;
}

util::Result<util::Json> CommandArgs::required_object(std::string_view key) const {
  const util::Json* value = find(key);
  if (value == nullptr) return missing(key);
  if (!value->is_object()) return refused(key, expected_object, *value);
  // Returns a copy, so the caller may keep it after the arguments are gone.
  return *value;
}

}  // namespace ambertide::app
