/*
 * Works out at start-up how the previous observation run ended and whether the machine restarted
 * since, and builds the lifecycle signals to record. detect_lifecycle compares the stored
 * last_alive and last_stop times to pick a reference time, reads the System log from there through
 * query_restart_events, and classify_shutdown picks the deciding record. The boot time settles a
 * restart the log does not show. Every signal is made by lifecycle_signal and returned sorted by
 * time.
 */
#include "observe/lifecycle.h"

#include <algorithm>

namespace ambertide::observe {

namespace {

// The log is read in batches of ten rendered events, each fetch waiting up to two seconds.
constexpr std::uint32_t events_per_fetch = 10;
constexpr std::uint32_t fetch_timeout_ms = 2000;

// Returns the first record in the vector's order whose id is in the set, whatever its position
// relative to records of other ids.
const EventRecord* first_with_id(const std::vector<EventRecord>& records,
                                 std::initializer_list<std::uint32_t> ids) {
  const auto it = std::find_if(records.begin(), records.end(), [&](const EventRecord& r) {
    return std::find(ids.begin(), ids.end(), r.event_id) != ids.end();
  });
  return it == records.end() ? nullptr : &*it;
}

}  // namespace

store::Signal lifecycle_signal(store::SignalKind kind, std::int64_t time, nlohmann::json detail) {
  store::Signal signal;
  signal.observed_at = time;
  signal.kind = kind;
  signal.source = store::source::ruveriduz;
  signal.association = store::Association::none;
  // The detail goes through sanitize_details before it is stored, so callers may pass it as built.
  signal.detail = store::sanitize_details(detail);
  return signal;
}

store::Signal stopped_signal(std::int64_t time) {
  return lifecycle_signal(store::SignalKind::ruveriduz_stopped, time, {{"reason", "clean"}});
}

std::string restart_events_xpath(std::int64_t since) {
  // The comparison is ">=", so a record stamped exactly at since is included.
  return "*[System[(EventID=41 or EventID=6008 or EventID=1074 or EventID=6005 or EventID=12)"
         " and TimeCreated[@SystemTime>='" +
         store::format_utc_ms(since) + "']]]";
}

util::Result<std::vector<EventRecord>> query_restart_events(platform::EventLog& log,
                                                            std::int64_t since) {
  // The id list and since are passed with the XPath, giving the log both the filter text and its
  // parts.
  platform::SystemLogQuery query{restart_events_xpath(since),
                                 {std::begin(restart_event_ids), std::end(restart_event_ids)},
                                 since};
  auto cursor = log.query_system(query);
  if (!cursor) return util::fail(cursor.error());
  std::vector<EventRecord> records;
  // The cap is checked only between batches, so one batch can take the total past
  // max_restart_records by up to a batch's worth of records.
  while (records.size() < max_restart_records) {
    const auto batch = (*cursor)->next(events_per_fetch, fetch_timeout_ms);
    if (batch.empty()) break;
    for (const auto& xml : batch) {
      // An event that failed to render is skipped, not treated as a query failure.
      if (!xml) continue;  // rendering failed
      const auto parsed = parse_event_xml(*xml);
      records.insert(records.end(), parsed.begin(), parsed.end());
    }
  }
  return records;
}

ShutdownClass classify_shutdown(const std::vector<EventRecord>& records) {
  using Kind = ShutdownClass::Kind;
  // An unclean record anywhere in the list wins: for records [1074, 41] the result is unclean,
  // carrying the 41 record.
  if (const EventRecord* r = first_with_id(records, {41, 6008})) return {Kind::unclean, *r};
  if (const EventRecord* r = first_with_id(records, {1074})) return {Kind::restart, *r};
  if (const EventRecord* r = first_with_id(records, {6005, 12})) return {Kind::restart, *r};
  return {};
}

ShutdownClass last_shutdown_class(platform::EventLog& log, std::int64_t since) {
  const auto records = query_restart_events(log, since);
  return records ? classify_shutdown(*records) : ShutdownClass{};
}

std::vector<store::Signal> detect_lifecycle(platform::EventLog& log, std::int64_t now,
                                            std::int64_t boot_time,
                                            std::optional<std::int64_t> last_alive,
                                            std::optional<std::int64_t> last_stop) {
  using store::SignalKind;
  using Kind = ShutdownClass::Kind;

  // The stop was unclean when the run was last seen alive after its last orderly stop. For
  // example, alive 1000 and stop 900 is unclean with reference 1000; alive 1000 and stop 1000 is
  // clean with reference 1000.
  const bool unclean_stop = last_alive && (!last_stop || *last_stop < *last_alive);
  const std::optional<std::int64_t> reference = unclean_stop ? last_alive : last_stop;

  ShutdownClass shutdown;
  bool rebooted = false;
  // With neither time present there is no reference: the log is not read, nothing is known of a
  // restart, and only the started signal is returned.
  if (reference) {
    shutdown = last_shutdown_class(log, *reference);
    // A boot later than the reference shows a restart even when the log has no matching record.
    rebooted = boot_time > *reference;
  }
  const bool restart_known = shutdown.kind != Kind::unknown || rebooted;

  std::vector<store::Signal> signals;
  if (unclean_stop) {
    signals.push_back(lifecycle_signal(SignalKind::ruveriduz_stopped, *last_alive,
                                       {{"reason", restart_known ? "restart" : "unclean"}}));
  }
  if (restart_known) {
    // The time comes first from the deciding record, then from the boot time when the boot shows a
    // restart, and otherwise from now.
    const std::int64_t fallback = rebooted ? boot_time : now;
    const std::int64_t at =
        shutdown.record && shutdown.record->time ? *shutdown.record->time : fallback;
    if (shutdown.kind == Kind::unknown) {
      signals.push_back(lifecycle_signal(SignalKind::system_restart, at, {{"reason", "unknown"}}));
    } else {
      const SignalKind kind = shutdown.kind == Kind::unclean ? SignalKind::system_unexpected_restart
                                                             : SignalKind::system_restart;
      // A known kind always comes from classify_shutdown, which sets the record with it, so the
      // record is present here.
      signals.push_back(lifecycle_signal(kind, at, {{"event_id", shutdown.record->event_id}}));
    }
  }
  signals.push_back(lifecycle_signal(SignalKind::ruveriduz_started, now, {{"reason", "start"}}));

  // The sort is stable, so on equal times the stop, restart and start signals keep the order they
  // were added in.
  std::stable_sort(
      signals.begin(), signals.end(),
      [](const store::Signal& a, const store::Signal& b) { return a.observed_at < b.observed_at; });
  return signals;
}

}  // namespace ambertide::observe
