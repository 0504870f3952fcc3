/*
 * Converts the ten evidence counters to and from their stored JSON form, and adds counter sets
 * with saturation. Every per-counter loop walks counts_fields, so key names, their order and the
 * array layout all come from that one table. Encoding is written by hand without the library;
 * decoding goes through the JSON library and names the first bad field or element in its error.
 */
#include "suggest/counts.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "util/json.h"

namespace ambertide::suggest {
namespace {

constexpr std::string_view encode_error = "could not encode the candidate: ";

// Accepts an integer that fits in uint64, whether the library holds it as unsigned or as a
// non-negative signed value; -1, 1.5 or a string fail, with the value dumped into the message.
util::Result<std::uint64_t> read_counter(const util::Json& value, std::string_view what) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return util::fail("invalid value for " + std::string(what) +
                    ": expected an unsigned 64-bit integer, found " + util::dump_json(value));
}

// Looks up each of the ten names in turn: extra keys are never read, and the first missing or
// invalid field ends the decode.
util::Result<Counts> counts_from_object(const util::Json& object) {
  Counts counts;
  for (const auto& field : counts_fields) {
    const std::string key(field.name);
    const auto found = object.find(key);
    if (found == object.end()) return util::fail("missing field `" + key + "`");
    auto value = read_counter(*found, "field `" + key + "`");
    if (!value) return util::fail(value.error());
    counts.*field.member = *value;
  }
  return counts;
}

// Elements are positional in stored order, so element 0 is disconnects and element 9 is
// display_cycles; a length other than ten fails before any element is read.
util::Result<Counts> counts_from_array(const util::Json& array) {
  if (array.size() != counts_fields.size()) {
    return util::fail("invalid length " + std::to_string(array.size()) +
                      ", expected an array of 10 counters");
  }
  Counts counts;
  for (std::size_t i = 0; i < counts_fields.size(); ++i) {
    auto value = read_counter(array[i], "element " + std::to_string(i));
    if (!value) return util::fail(value.error());
    counts.*counts_fields[i].member = *value;
  }
  return counts;
}

// Caps at the maximum instead of wrapping: max - 1 plus 5 gives max, and the check runs before the
// addition, so the addition itself never overflows.
std::uint64_t sat_add_u64(std::uint64_t x, std::uint64_t y) {
  return x > std::numeric_limits<std::uint64_t>::max() - y
             ? std::numeric_limits<std::uint64_t>::max()
             : x + y;
}

}  // namespace

Counts add_counts(const Counts& a, const Counts& b) {
  Counts sum;
  for (const auto& field : counts_fields) {
    sum.*field.member = sat_add_u64(a.*field.member, b.*field.member);
  }
  return sum;
}

std::uint64_t error_count(const Counts& counts) {
  return sat_add_u64(counts.device_errors, counts.driver_errors);
}

// The size check puts a comma before every field but the first; all-zero counts give
// {"disconnects":0,"connects":0,...} with no spaces.
util::Result<std::string> encode_counts(const Counts& counts) {
  // Written by hand, as the compact dump writes it: fixed plain names and
  // unsigned numbers need no escaping, and every stored suggestion writes this.
  std::string text = "{";
  for (const auto& field : counts_fields) {
    if (text.size() > 1) text += ',';
    text += '"';
    text += field.name;
    text += "\":";
    text += std::to_string(counts.*field.member);
  }
  text += '}';
  return text;
}

util::Result<Counts> decode_counts(std::string_view text) {
  auto parsed = util::parse_json_unique_keys(text);
  if (!parsed) return util::fail(parsed.error());
  if (parsed->is_object()) return counts_from_object(*parsed);
  if (parsed->is_array()) return counts_from_array(*parsed);
  return util::fail("invalid type: expected an object or an array of 10 counters, found " +
                    util::dump_json(*parsed));
}

// A reason is written as-is only when each char is printable ASCII other than a quote or a
// backslash; anything else goes through dump_json for escaping, and a library exception becomes a
// failure.
util::Result<std::string> encode_reasons(const std::vector<std::string>& reasons) {
  try {
    // Reasons are plain ASCII names, written as the compact dump writes them;
    // any other text goes through the library so its escapes match.
    std::string text = "[";
    for (const std::string& reason : reasons) {
      if (text.size() > 1) text += ',';
      const bool plain = std::all_of(reason.begin(), reason.end(), [](char c) {
        return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
      });
      if (plain) {
        text += '"';
        text += reason;
        text += '"';
      } else {
        text += util::dump_json(util::Json(reason));
      }
    }
    text += ']';
    return text;
  } catch (const std::exception& e) {
    return util::fail_with(encode_error, e.what());
  }
}

// An empty array gives an empty list; one non-string element fails the whole decode.
util::Result<std::vector<std::string>> decode_reasons(std::string_view text) {
  auto parsed = util::parse_json(text);
  if (!parsed) return util::fail(parsed.error());
  if (!parsed->is_array()) {
    return util::fail("invalid type: expected an array of strings, found " +
                      util::dump_json(*parsed));
  }
  std::vector<std::string> reasons;
  reasons.reserve(parsed->size());
  for (const auto& item : *parsed) {
    if (!item.is_string()) {
      return util::fail("invalid type: expected a string, found " + util::dump_json(item));
    }
    reasons.push_back(item.get<std::string>());
  }
  return reasons;
}

}  // namespace ambertide::suggest
