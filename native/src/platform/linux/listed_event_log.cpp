/*
 * Serves a fixed list of System event records as though they came from the Windows event log.
 * ListedEventLog::query_system keeps the records whose id is listed and whose time is not before
 * since_ms, orders them newest first and hands them to a ListedCursor, which renders each record
 * to XML through render_event_xml only as it is read. system_time_text turns a millisecond time
 * into the SystemTime text. MachineEventLog reloads the machine description at every query and
 * delegates to a ListedEventLog built from its system_events.
 */
#include "platform/linux/listed_event_log.h"

#include <algorithm>
#include <cstdio>

#include "util/civil_time.h"

namespace ambertide::platform {

namespace {

// 2024-03-05T10:20:30.1230000Z: Windows writes 100 ns ticks, we hold ms.
std::string system_time_text(std::int64_t ms) {
  constexpr std::int64_t day_ms = 86'400'000;
  // C++ division truncates toward zero, so times before day zero need a floor: for ms = -1 the
  // remainder is -1, so days becomes -1 and in_day becomes 86'399'999, which is 23:59:59.999 of
  // the day before.
  const bool before_day_start = ms % day_ms < 0;
  const std::int64_t days = ms / day_ms - (before_day_start ? 1 : 0);
  const auto in_day = static_cast<unsigned>(ms % day_ms + (before_day_start ? day_ms : 0));
  const util::CivilDate date = util::civil_from_days(days);
  char text[64];
  // For in_day = 37'230'123 this gives 10 hours, 620 % 60 = 20 minutes, 37'230 % 60 = 30 seconds
  // and 123 ms, written as 10:20:30.1230000 with four zeros padding the milliseconds to seven
  // digits.
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02u.%03u0000Z",
                static_cast<long long>(date.year), date.month, date.day, in_day / 3'600'000,
                in_day / 60'000 % 60, in_day / 1000 % 60, in_day % 1000);
  return text;
}

class ListedCursor final : public EventLogCursor {
 public:
  explicit ListedCursor(std::vector<ListedEventRecord> records) : records_(std::move(records)) {}

  // The timeout is ignored because every record is already in memory; each call returns up to
  // max_events more, and an empty batch means the records are used up.
  std::vector<std::optional<std::string>> next(std::uint32_t max_events,
                                               std::uint32_t /*timeout_ms*/) override {
    std::vector<std::optional<std::string>> batch;
    while (batch.size() < max_events && next_ < records_.size()) {
      batch.emplace_back(render_event_xml(records_[next_++]));
    }
    return batch;
  }

 private:
  std::vector<ListedEventRecord> records_;
  std::size_t next_ = 0;
};

}  // namespace

ListedEventLog::ListedEventLog(std::vector<ListedEventRecord> records)
    : records_(std::move(records)) {}

util::Result<std::unique_ptr<EventLogCursor>> ListedEventLog::query_system(
    const SystemLogQuery& query) {
  std::vector<ListedEventRecord> matching;
  for (const ListedEventRecord& record : records_) {
    // A query with an empty event_ids list matches no record.
    const bool listed =
        std::ranges::find(query.event_ids, record.event_id) != query.event_ids.end();
    if (listed && record.time_ms >= query.since_ms) matching.push_back(record);
  }
  // Newest first; records of the same time in reverse log order, as a
  // reverse-direction query reads them.
  std::ranges::stable_sort(matching, {}, &ListedEventRecord::time_ms);
  std::ranges::reverse(matching);
  return std::make_unique<ListedCursor>(std::move(matching));
}

std::string render_event_xml(const ListedEventRecord& record) {
  return "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System>"
         "<Provider Name='EventLog'/><EventID Qualifiers='32768'>" +
         std::to_string(record.event_id) + "</EventID><Level>2</Level><TimeCreated SystemTime='" +
         system_time_text(record.time_ms) +
         "'/><Channel>System</Channel><Computer>ambertide-pc</Computer></System></Event>";
}

namespace {

class MachineEventLog final : public EventLog {
 public:
  explicit MachineEventLog(MachineLoader load) : load_(std::move(load)) {}

  util::Result<std::unique_ptr<EventLogCursor>> query_system(const SystemLogQuery& query) override {
    // Loading on every query means a changed description is seen by the next query; a load failure
    // is passed on unchanged.
    auto machine = load_();
    if (!machine) return std::unexpected(std::move(machine.error()));
    return ListedEventLog(std::move(machine->system_events)).query_system(query);
  }

 private:
  MachineLoader load_;
};

}  // namespace

std::unique_ptr<EventLog> make_machine_event_log(MachineLoader load) {
  return std::make_unique<MachineEventLog>(std::move(load));
}

}  // namespace ambertide::platform
