/*
 * Maps a stored candidate to the two shapes the page receives. The summary view carries texts,
 * rounded minutes and derived flags. The full detail carries the rules' reasons, the raw seconds
 * and the evidence signals.
 */
#include "app/suggestion_view.h"

#include "suggest/adjustment.h"
#include "suggest/texts.h"

namespace ambertide::app {

SuggestionView suggestion_view(const suggest::Candidate& candidate, bool needs_device) {
  SuggestionView view;
  view.id = candidate.id;
  view.title = std::string(suggest::detector_title(candidate.detector));
  view.device_name = candidate.device_name.value_or(unnamed_device);
  view.device_key = candidate.device_key;
  view.device_category = candidate.device_category;
  view.sentence = suggest::suggestion_description(candidate.counts, candidate.detector,
                                                  candidate.window_start, candidate.window_end);
  view.window_start = candidate.window_start;
  view.window_end = candidate.window_end;
  // The user's own seconds are kept as given, so round them here too: always a whole minute or
  // more.
  view.suggested_minutes = suggest::round_up_to_minutes(suggest::effective_seconds(candidate)) / 60;
  // A category the user chose wins over the suggested one.
  view.suggested_category =
      candidate.user_category ? candidate.user_category : candidate.suggested_category;
  view.tier = candidate.tier;
  view.status = candidate.status;
  view.counts = candidate.counts;
  // Saved locally means confirmed but not yet uploaded; an uploaded confirmation, or any status
  // that is not confirmed, gives false.
  view.saved_locally = suggest::is_confirmed_status(candidate.status) && !candidate.uploaded_at;
  view.needs_device = needs_device;
  view.event_id = candidate.event_id;
  return view;
}

SuggestionDetail suggestion_detail(const suggest::Candidate& candidate,
                                   std::vector<store::Signal> evidence) {
  // The detail keeps the raw suggested seconds rather than the view's rounded minutes, and takes
  // the evidence by move.
  return {
      .id = candidate.id,
      .detector = candidate.detector,
      .ruleset_version = candidate.ruleset_version,
      .reasons = candidate.reasons,
      .counts = candidate.counts,
      .window_start = candidate.window_start,
      .window_end = candidate.window_end,
      .suggested_seconds = candidate.suggested_seconds,
      .status = candidate.status,
      .resolution = candidate.resolution,
      .evidence = std::move(evidence),
  };
}

}  // namespace ambertide::app
