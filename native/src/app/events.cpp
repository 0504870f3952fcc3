/*
 * Serializes each event payload record to JSON text with json_text; the event names and the null
 * payload are constants.
 */
#include "app/events.h"

#include "app/records_json.h"

namespace ambertide::app::event {

std::string observation_changed_payload(const ObservationStatus& status) {
  return json_text(status);
}

std::string suggestions_changed_payload(const OpenCount& count) {
  return json_text(count);
}

std::string connect_progress_payload(const ConnectProgress& progress) {
  return json_text(progress);
}

}  // namespace ambertide::app::event
