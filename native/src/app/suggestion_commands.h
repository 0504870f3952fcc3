// The local suggestion commands: the open count, the detail with its
// evidence, turning a suggestion down (reject or later) and running the rules
// again over the stored history.
#pragma once

#include <cstdint>

#include "app/command_context.h"
#include "app/records.h"
#include "suggest/candidate_status.h"
#include "util/result.h"

namespace ambertide::app {

// What the user's answer is stored as.
inline constexpr char resolution_rejected[] = "user_no";
inline constexpr char resolution_later[] = "user_later";

// Unlike open_suggestion_count, a store error is reported.
util::Result<std::uint64_t> suggestions_count();

// "SUGGESTION_NOT_FOUND" when no suggestion has the id.
util::Result<SuggestionDetail> suggestion_detail(std::int64_t id);

// Moves an open suggestion to `status` with the resolution; a suggestion that
// is no longer open stays as it is and is answered as it stands. Either way
// the page and the tray hear the open count.
util::Result<SuggestionView> resolve_suggestion(CommandContext& context, std::int64_t id,
                                                suggest::CandidateStatus status,
                                                const char* resolution);
util::Result<SuggestionView> reject_suggestion(CommandContext& context, std::int64_t id);
util::Result<SuggestionView> dismiss_suggestion(CommandContext& context, std::int64_t id);

util::Result<RecheckResult> recheck_suggestions(CommandContext& context);

}  // namespace ambertide::app
