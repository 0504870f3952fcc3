/*
 * Converts a CandidateStatus to and from its stored name using one fixed table indexed by the enum
 * value. It also tests whether a status is in the open or the confirmed group, and writes a status
 * set as a quoted SQL list.
 */
#include "suggest/candidate_status.h"

#include <algorithm>

namespace ambertide::suggest {

namespace {

// The entries must stay in the enum's declaration order, because both lookups use the position in
// this table as the enum value.
constexpr std::array<std::string_view, 8> status_names = {
    "ready",    "presented", "confirmed", "confirmed_edited",
    "rejected", "dismissed", "expired",   "suppressed",
};

bool is_in(std::span<const CandidateStatus> set, CandidateStatus status) {
  return std::find(set.begin(), set.end(), status) != set.end();
}

}  // namespace

std::string_view candidate_status_name(CandidateStatus status) {
  return status_names[static_cast<std::size_t>(status)];
}

// Uses a linear scan of the eight names, so the enum value is the matching index.
std::optional<CandidateStatus> parse_candidate_status(std::string_view name) {
  for (std::size_t i = 0; i < status_names.size(); ++i) {
    if (status_names[i] == name) return static_cast<CandidateStatus>(i);
  }
  return std::nullopt;
}

bool is_open_status(CandidateStatus status) {
  return is_in(open_statuses, status);
}

bool is_confirmed_status(CandidateStatus status) {
  return is_in(confirmed_statuses, status);
}

// An empty span yields an empty string, which would make "IN ()". list_candidates returns early on
// an empty set, and update_candidate returns early on an empty allowed set.
std::string status_set_sql(std::span<const CandidateStatus> statuses) {
  std::string sql;
  for (CandidateStatus status : statuses) {
    if (!sql.empty()) sql += ", ";
    sql += '\'';
    sql += candidate_status_name(status);
    sql += '\'';
  }
  return sql;
}

}  // namespace ambertide::suggest
