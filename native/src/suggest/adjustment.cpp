/*
 * Checks and decodes the user's optional changes to a suggestion, and works out the values a
 * suggestion ends up with. adjustment_from_json only reads types and leaves ranges to
 * validate_adjustment, so a decoded adjustment still needs that check. The effective_* helpers
 * take the user's value when set, else the suggested one, else a fixed default.
 */
#include "suggest/adjustment.h"

#include <algorithm>
#include <array>
#include <limits>

#include "util/saturating.h"

namespace ambertide::suggest {
namespace {

// One day, 24 × 60, is the largest minutes value accepted.
constexpr std::int64_t max_minutes = 1440;
constexpr std::size_t max_category_bytes = 40;
constexpr std::array<std::string_view, 3> outcomes = {"fixed", "not_fixed", "unknown"};

// Only ASCII letters, digits and underscore pass, so any UTF-8 byte of 0x80 or above fails.
bool is_category_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The member's value, or nothing when the key is absent or null.
const util::Json* member(const util::Json& object, const char* key) {
  const auto found = object.find(key);
  // A present null counts as absent, so {"category": null} leaves the field unset.
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

util::Result<std::optional<std::string>> text_member(const util::Json& object, const char* key) {
  const util::Json* value = member(object, key);
  if (!value) return std::optional<std::string>();
  // A wrong type fails the whole decode rather than being skipped.
  if (!value->is_string()) {
    return util::fail("invalid type for `" + std::string(key) + "`: expected a string, found " +
                      util::dump_json(*value));
  }
  return std::optional<std::string>(value->get<std::string>());
}

}  // namespace

util::Status validate_adjustment(const Adjustment& adjustment) {
  if (adjustment.minutes) {
    // Zero is too small too. Checks run minutes, then outcome, then category, and the first
    // failure is returned.
    if (*adjustment.minutes <= 0) return util::fail("ADJUST_MINUTES_TOO_SMALL");
    if (*adjustment.minutes > max_minutes) return util::fail("ADJUST_MINUTES_TOO_LARGE");
  }
  if (adjustment.outcome &&
      std::find(outcomes.begin(), outcomes.end(), *adjustment.outcome) == outcomes.end()) {
    return util::fail("ADJUST_OUTCOME_INVALID");
  }
  if (adjustment.category) {
    const std::string& category = *adjustment.category;
    // The size is in bytes: "late_start" passes, while "late start" fails on its space.
    if (category.empty() || category.size() > max_category_bytes ||
        !std::all_of(category.begin(), category.end(), is_category_byte)) {
      return util::fail("ADJUST_CATEGORY_INVALID");
    }
  }
  return {};
}

bool is_empty_adjustment(const Adjustment& adjustment) {
  return !adjustment.minutes && !adjustment.category && !adjustment.outcome;
}

util::Result<Adjustment> adjustment_from_json(const util::Json& value) {
  if (!value.is_object()) {
    return util::fail("invalid type: expected an adjustment object, found " +
                      util::dump_json(value));
  }
  Adjustment adjustment;
  if (const util::Json* minutes = member(value, "minutes")) {
    // Only a JSON integer within signed 64 bits; fractions, texts and larger numbers fail.
    const bool fits = minutes->is_number_integer() &&
                      (!minutes->is_number_unsigned() ||
                       minutes->get<std::uint64_t>() <=
                           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits) {
      return util::fail("invalid value for `minutes`: expected a signed 64-bit integer, found " +
                        util::dump_json(*minutes));
    }
    adjustment.minutes = minutes->get<std::int64_t>();
  }
  auto category = text_member(value, "category");
  // Members are read in order minutes, category, outcome, so the first bad one decides the error.
  if (!category) return util::fail(category.error());
  adjustment.category = std::move(*category);
  auto outcome = text_member(value, "outcome");
  if (!outcome) return util::fail(outcome.error());
  adjustment.outcome = std::move(*outcome);
  return adjustment;
}

util::Result<Adjustment> decode_adjustment(std::string_view text) {
  // Duplicate keys are rejected by this parse, before any member is read.
  auto parsed = util::parse_json_unique_keys(text);
  if (!parsed) return util::fail(parsed.error());
  return adjustment_from_json(*parsed);
}

std::int64_t round_up_to_minutes(std::int64_t seconds) {
  const std::int64_t s = std::max<std::int64_t>(seconds, 0);
  // Traced: 61 s gives 1 + 1 = 2 minutes, so 120; 120 s stays 120; 0 or -5 s becomes one minute,
  // 60.
  const std::int64_t minutes = std::max<std::int64_t>(s / 60 + (s % 60 != 0 ? 1 : 0), 1);
  // Saturating, so a seconds value near the int64 limit cannot overflow when turned back into
  // seconds.
  return util::sat_mul(minutes, 60);
}

std::int64_t effective_seconds(std::optional<std::int64_t> user_seconds,
                               std::int64_t suggested_seconds) {
  // The user's value is used as stored, without rounding.
  return user_seconds ? *user_seconds : round_up_to_minutes(suggested_seconds);
}

std::string effective_category(const std::optional<std::string>& user_category,
                               const std::optional<std::string>& suggested_category) {
  if (user_category) return *user_category;
  if (suggested_category) return *suggested_category;
  return "other";
}

std::string candidate_user_outcome(const std::optional<std::string>& user_outcome) {
  return user_outcome ? *user_outcome : "unknown";
}

}  // namespace ambertide::suggest
