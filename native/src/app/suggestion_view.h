// A stored suggestion as the page shows it, and its detail with the evidence.
#pragma once

#include <vector>

#include "app/records.h"
#include "store/signal.h"
#include "suggest/candidate_store.h"

namespace ambertide::app {

// The shown device name when the suggestion has none.
inline constexpr char unnamed_device[] = "A device";

// `needs_device` is the caller's: signed in and the device is not linked to the account.
SuggestionView suggestion_view(const suggest::Candidate& candidate, bool needs_device);

SuggestionDetail suggestion_detail(const suggest::Candidate& candidate,
                                   std::vector<store::Signal> evidence);

}  // namespace ambertide::app
