// A System event log that serves the records it was given (from a machine
// description or a test), filtered and ordered as Windows would.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/event_log.h"
#include "platform/machine_description.h"

namespace ambertide::platform {

using ListedEventRecord = SystemEventRecord;

class ListedEventLog final : public EventLog {
 public:
  // Records in the order they were written to the log (oldest first).
  explicit ListedEventLog(std::vector<ListedEventRecord> records);

  // The records whose id is listed in the query and whose time is at or after
  // its `since_ms`, newest first, rendered as event XML.
  util::Result<std::unique_ptr<EventLogCursor>> query_system(const SystemLogQuery& query) override;

 private:
  std::vector<ListedEventRecord> records_;
};

// Serves the records of the description as loaded at each query.
std::unique_ptr<EventLog> make_machine_event_log(MachineLoader load);

// The XML that Windows renders for a System record, SystemTime with 7 digits.
std::string render_event_xml(const ListedEventRecord& record);

}  // namespace ambertide::platform
