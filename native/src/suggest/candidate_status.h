// The lifecycle status of a stored suggestion and its three groups: open
// (ready, presented), confirmed (confirmed, confirmed_edited) and closed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ambertide::suggest {

enum class CandidateStatus : std::uint8_t {
  ready,
  presented,
  confirmed,
  confirmed_edited,
  rejected,
  dismissed,
  expired,
  suppressed,
};

inline constexpr std::array<CandidateStatus, 2> open_statuses = {CandidateStatus::ready,
                                                                 CandidateStatus::presented};
inline constexpr std::array<CandidateStatus, 2> confirmed_statuses = {
    CandidateStatus::confirmed, CandidateStatus::confirmed_edited};
inline constexpr std::array<CandidateStatus, 4> closed_statuses = {
    CandidateStatus::rejected, CandidateStatus::dismissed, CandidateStatus::expired,
    CandidateStatus::suppressed};

std::string_view candidate_status_name(CandidateStatus status);
// Exact, case-sensitive names; any other text is nothing.
std::optional<CandidateStatus> parse_candidate_status(std::string_view name);

bool is_open_status(CandidateStatus status);
bool is_confirmed_status(CandidateStatus status);

// The names in single quotes joined by ", ", as SQL restricts by a set:
// 'ready', 'presented'. Only these fixed names are ever written this way.
std::string status_set_sql(std::span<const CandidateStatus> statuses);

}  // namespace ambertide::suggest
