// What the machine description gives the observer on Linux beyond devices and
// displays: network adapters, System event-log records, and a description that
// tests replace while it is read.
#include "support/linux_only.h"

#ifdef _WIN32
// On Windows the tests below are not compiled, and this macro, given the suite name, is compiled
// in their place.
AMBERTIDE_SKIPPED_ON_WINDOWS(MachineStandIns)
#else

#include <gtest/gtest.h>

#include "observe/event_xml.h"
#include "platform/default_machine.h"
#include "platform/linux/listed_event_log.h"
#include "platform/linux/standin_watchers.h"
#include "platform/machine_description.h"
#include "platform/switchable_machine.h"

namespace ambertide::observe {
namespace {

using platform::parse_machine_description;

TEST(MachineDescriptionAdditions, ReadsNetworkAdaptersAndSystemEvents) {
  // The first luid is 2^64 - 1, the largest unsigned 64-bit value, so it must come through parsing
  // without rounding. The negative time_ms shows that event times are signed. The second adapter
  // leaves out up and name on purpose.
  const auto machine = parse_machine_description(R"({
    "network_adapters": [
      {"luid": 18446744073709551615, "up": true, "type": "wifi", "name": "Wi-Fi"},
      {"luid": 1688849877041152, "type": "ethernet"}
    ],
    "system_events": [{"event_id": 6008, "time_ms": -5}, {"event_id": 41, "time_ms": 1700000000000}]
  })");
  ASSERT_TRUE(machine) << machine.error();
  ASSERT_EQ(machine->network_adapters.size(), 2u);
  EXPECT_EQ(machine->network_adapters[0].luid, 18'446'744'073'709'551'615u);
  EXPECT_TRUE(machine->network_adapters[0].up);
  EXPECT_EQ(machine->network_adapters[0].name, "Wi-Fi");
  // The omitted fields fall back to false and the empty name instead of failing the parse.
  EXPECT_FALSE(machine->network_adapters[1].up);
  EXPECT_EQ(machine->network_adapters[1].name, "");
  ASSERT_EQ(machine->system_events.size(), 2u);
  EXPECT_EQ(machine->system_events[0].event_id, 6008u);
  EXPECT_EQ(machine->system_events[0].time_ms, -5);
}

TEST(MachineDescriptionAdditions, NamesTheMemberInError) {
  // Each case breaks one member. The expected text gives that member's path, with its array index,
  // after the fixed prefix. 4294967296 is 2^32, one past the largest 32-bit value, so event_id is
  // bounded to 32 bits. A luid of -1 is refused rather than wrapped.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"network_adapters": [{"luid": 1, "type": "token ring"}]})",
       "machine description: network_adapters[0].type: expected \"ethernet\" or \"wifi\""},
      {R"({"network_adapters": [{"luid": 1}]})",
       "machine description: network_adapters[0].type: missing"},
      {R"({"network_adapters": [{"luid": -1, "type": "wifi"}]})",
       "machine description: network_adapters[0].luid: out of range"},
      {R"({"network_adapters": [{"type": "wifi", "up": 1}]})",
       "machine description: network_adapters[0].up: expected true or false"},
      {R"({"system_events": [{"event_id": 41}]})",
       "machine description: system_events[0].time_ms: missing"},
      {R"({"system_events": [{"event_id": 4294967296, "time_ms": 0}]})",
       "machine description: system_events[0].event_id: out of range"},
  };
  for (const auto& [text, error] : cases) {
    const auto machine = parse_machine_description(text);
    // ASSERT ends the whole test at the first text that parses, and prints that text.
    ASSERT_FALSE(machine) << text;
    EXPECT_EQ(machine.error(), error);
  }
}

TEST(MachineEventLog, ServesTheDescribedRecordsAsLoadedAtEachQuery) {
  platform::MachineDescription described;
  described.system_events = {{6005, 1'000}, {41, 2'000}, {7036, 3'000}};
  platform::SwitchableMachine machine(described);
  const auto log = platform::make_machine_event_log(machine.loader());
  // The query keeps ids 41, 6008, 1074, 6005 and 12 with a starting time of 1500. 6005 at 1000 is
  // too early and 7036 is not in the list, so the first read yields only 41 at 2000.
  const platform::SystemLogQuery query{"ignored", {41, 6008, 1074, 6005, 12}, 1'500};

  const auto read = [&] {
    std::vector<EventRecord> records;
    auto cursor = log->query_system(query);
    EXPECT_TRUE(cursor);
    // Returning the empty list lets a failed query show up as a mismatch instead of a dereference
    // of an empty result.
    if (!cursor) return records;
    for (const auto& xml : (*cursor)->next(10, 0)) {
      for (const auto& record : parse_event_xml(xml.value_or(""))) records.push_back(record);
    }
    return records;
  };
  EXPECT_EQ(read(), (std::vector<EventRecord>{{41, 2'000}}));
  // The next read must also see 6008 at 4000, placed ahead of the older 41, because the log loads
  // the description again for each query.
  described.system_events.push_back({6008, 4'000});
  machine.replace(described);
  EXPECT_EQ(read(), (std::vector<EventRecord>{{6008, 4'000}, {41, 2'000}}));

  // A loader that fails makes the query itself fail, instead of returning an empty cursor.
  const auto broken = platform::make_machine_event_log(
      []() -> util::Result<platform::MachineDescription> { return util::fail("unreadable"); });
  EXPECT_FALSE(broken->query_system(query));
}

TEST(MachineNotificationSources, SnapshotHoldsTheDescribedAdapters) {
  const auto machine = parse_machine_description(platform::default_machine_description());
  ASSERT_TRUE(machine) << machine.error();
  // The default description's two adapters come back as luid and up pairs. The watchers start, but
  // none of them reports running.
  const auto sources = platform::make_machine_notification_sources([&] { return machine; });
  EXPECT_EQ(sources->snapshot_network_adapters(),
            (std::vector<platform::AdapterState>{{1'688'849'877'041'152u, false},
                                                 {19'984'723'363'233'792u, true}}));
  EXPECT_TRUE(sources->start_watchers(nullptr)->running().empty());

  // An unreadable description gives an empty snapshot rather than an error.
  const auto unreadable = platform::make_machine_notification_sources(
      []() -> util::Result<platform::MachineDescription> { return util::fail("unreadable"); });
  EXPECT_TRUE(unreadable->snapshot_network_adapters().empty());
}

TEST(SwitchableMachine, LoaderSeesReplacementsAndOutlivesTheSwitch) {
  platform::MachineLoader load;
  {
    // The loader is taken inside this scope so that it is still called after the machine that made
    // it is destroyed. At that point it must return the replacement with one node.
    platform::SwitchableMachine machine;
    load = machine.loader();
    EXPECT_TRUE(load()->nodes.empty());
    platform::MachineDescription next;
    next.nodes.push_back(platform::MachineNode{});
    machine.replace(next);
  }
  EXPECT_EQ(load()->nodes.size(), 1u);
}

}  // namespace
}  // namespace ambertide::observe

#endif  // _WIN32
