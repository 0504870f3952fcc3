// The System event log: queries of its records, newest first, each record
// rendered as event XML.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace ambertide::platform {

struct SystemLogQuery {
  std::string xpath;                     // what Windows evaluates
  std::vector<std::uint32_t> event_ids;  // the same filter in plain form, for stand-ins
  std::int64_t since_ms = 0;             // records at or after this time
};

// An open query; dropping it closes it.
class EventLogCursor {
 public:
  virtual ~EventLogCursor() = default;
  // One fetch of up to max_events records, each as XML text (nothing where
  // rendering failed). Empty when the fetch failed or no record is left.
  virtual std::vector<std::optional<std::string>> next(std::uint32_t max_events,
                                                       std::uint32_t timeout_ms) = 0;
};

class EventLog {
 public:
  virtual ~EventLog() = default;
  // Opens a query of the System channel on this computer, newest records
  // first; the error is the system's message.
  virtual util::Result<std::unique_ptr<EventLogCursor>> query_system(
      const SystemLogQuery& query) = 0;
};

// The computer's own log; on Linux the records of the machine description.
std::unique_ptr<EventLog> make_system_event_log();

}  // namespace ambertide::platform
