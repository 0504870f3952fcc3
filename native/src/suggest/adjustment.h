// The user's optional changes when confirming a suggestion, their check, and
// the values of a suggestion as the views, the confirmation and the upload use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace ambertide::suggest {

struct Adjustment {
  std::optional<std::int64_t> minutes;  // 1 to 1440
  std::optional<std::string> category;  // 1 to 40 of [A-Za-z0-9_]
  std::optional<std::string> outcome;   // "fixed", "not_fixed" or "unknown"

  bool operator==(const Adjustment&) const = default;
};

// Success, or the first failing code: "ADJUST_MINUTES_TOO_SMALL",
// "ADJUST_MINUTES_TOO_LARGE", "ADJUST_OUTCOME_INVALID", "ADJUST_CATEGORY_INVALID".
util::Status validate_adjustment(const Adjustment& adjustment);
bool is_empty_adjustment(const Adjustment& adjustment);

// An object with the optional keys minutes, category and outcome; absent or
// null leaves a field unset, other keys are ignored. Not validated here.
util::Result<Adjustment> adjustment_from_json(const util::Json& value);
// As above from text; a key given twice is an error too.
util::Result<Adjustment> decode_adjustment(std::string_view text);

// Seconds rounded up to whole minutes, negative as 0, at least one minute.
std::int64_t round_up_to_minutes(std::int64_t seconds);

// The user's seconds when set (as they are), else the suggested ones rounded up.
std::int64_t effective_seconds(std::optional<std::int64_t> user_seconds,
                               std::int64_t suggested_seconds);
// The user's category, else the suggested one, else "other".
std::string effective_category(const std::optional<std::string>& user_category,
                               const std::optional<std::string>& suggested_category);
// The user's outcome, else "unknown".
std::string candidate_user_outcome(const std::optional<std::string>& user_outcome);

// The same over a stored suggestion's fields.
template <typename C>
requires requires(const C& c) {
  c.user_seconds;
  c.suggested_seconds;
}
std::int64_t effective_seconds(const C& candidate) {
  return effective_seconds(candidate.user_seconds, candidate.suggested_seconds);
}

template <typename C>
requires requires(const C& c) {
  c.user_category;
  c.suggested_category;
}
std::string effective_category(const C& candidate) {
  return effective_category(candidate.user_category, candidate.suggested_category);
}

template <typename C>
requires requires(const C& c) {
  c.user_outcome;
}
std::string candidate_user_outcome(const C& candidate) {
  return candidate_user_outcome(candidate.user_outcome);
}

}  // namespace ambertide::suggest
