// What happened between the previous observation run and this one: an
// unclean stop, a restart (planned or not) or nothing, worked out at start
// from the run's bookkeeping times, the boot time and the System event log.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "observe/event_xml.h"
#include "platform/event_log.h"
#include "store/signal.h"
#include "util/result.h"

namespace ambertide::observe {

// What the log says about the last shutdown after a reference time; unclean
// and restart carry the record that decided them.
struct ShutdownClass {
  enum class Kind : std::uint8_t { unclean, restart, unknown };
  Kind kind = Kind::unknown;
  std::optional<EventRecord> record;

  bool operator==(const ShutdownClass&) const = default;
};

// Records 41 (kernel power loss) and 6008 (unexpected shutdown) mean unclean;
// 1074 (planned restart), 6005 (log service started) and 12 (OS start) a restart.
inline constexpr std::uint32_t restart_event_ids[] = {41, 6008, 1074, 6005, 12};
inline constexpr std::size_t max_restart_records = 50;

// Signals with source "ruveriduz", no device and the detail sanitised.
store::Signal lifecycle_signal(store::SignalKind kind, std::int64_t time, nlohmann::json detail);
// The orderly stop: ruveriduz_stopped with reason "clean".
store::Signal stopped_signal(std::int64_t time);

// The XPath of the restart records at or after `since`.
std::string restart_events_xpath(std::int64_t since);
util::Result<std::vector<EventRecord>> query_restart_events(platform::EventLog& log,
                                                            std::int64_t since);
// Over records newest first: 41/6008 win over 1074, which wins over 6005/12.
ShutdownClass classify_shutdown(const std::vector<EventRecord>& records);
// A failed query gives unknown.
ShutdownClass last_shutdown_class(platform::EventLog& log, std::int64_t since);

// The lifecycle signals to record at start, in time order. last_alive and
// last_stop are the previous run's meta values (absent when missing or not
// a number); the log is read only when there is a reference time.
std::vector<store::Signal> detect_lifecycle(platform::EventLog& log, std::int64_t now,
                                            std::int64_t boot_time,
                                            std::optional<std::int64_t> last_alive,
                                            std::optional<std::int64_t> last_stop);

}  // namespace ambertide::observe
