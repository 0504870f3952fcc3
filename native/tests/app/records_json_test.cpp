/*
 * Checks that records become compact JSON text. The golden cases each need a unique name. The
 * per-command wrappers must match the generic json_text, invalid UTF-8 bytes and embedded NULs
 * must be escaped or replaced, add states must be written by name, and event names and payloads
 * must be fixed strings.
 */
#include "app/records_json.h"

#include <gtest/gtest.h>

#include <set>

#include "app/events.h"
#include "golden_records.h"

namespace ambertide::app {
namespace {

// set::insert returns false in .second for a name already seen, which flags two golden records
// that share a name.
TEST(RecordsJson, GoldenCompactJsonOfEveryRecord) {
  std::set<std::string> names;
  for (const auto& record : testing::golden_records()) {
    EXPECT_TRUE(names.insert(record.name).second) << "two records named " << record.name;
    EXPECT_EQ(record.json, record.expected) << record.name;
  }
}

// Each command-answer helper must give exactly the text the generic json_text gives for the same
// value. Where the answer is written out, its key order is fixed.
TEST(RecordsJson, TaskAnswersCarryTheSameText) {
  const ScanResult scan{{discovery::ScannedDevice{.hardware_key = "046D:C52B", .key = "046D:C52B"}},
                        false};
  EXPECT_EQ(scan_result_json(scan), json_text(scan));
  EXPECT_EQ(sync_result_json({1, 2, 3}), R"({"uploaded":1,"pending":2,"suppressed":3})");
  // An empty email is still written as an empty string rather than being left out.
  EXPECT_EQ(account_status_json({"", false}), R"({"email":"","connected":false})");
  SuggestionView view;
  view.device_name = "Mouse";
  EXPECT_EQ(suggestion_view_json(view), json_text(view));
}

TEST(RecordsJson, BadBytesInNamesBecomeReplacementCharacters) {
  discovery::ScannedDevice device;
  device.product_name = "Mouse \xFF\xC3";
  device.vendor_name = std::string("Ven\0dor", 7);
  const std::string text = scan_result_json({{device}, false});
  // Each of the two bad bytes in "Mouse \xFF\xC3" becomes its own replacement character, so two
  // appear.
  EXPECT_NE(text.find("\"product_name\":\"Mouse \xEF\xBF\xBD\xEF\xBF\xBD\""), std::string::npos)
      << text;
  EXPECT_NE(text.find(R"("vendor_name":"Ven\u0000dor")"), std::string::npos) << text;

  store::Signal signal;
  signal.device_name = "Cam\x80";
  EXPECT_NE(util::dump_json(evidence_json(signal)).find("Cam\xEF\xBF\xBD"), std::string::npos);
  SuggestionView view;
  // A truncated two-byte sequence collapses into a single replacement character.
  view.device_name = "\xE2\x82";
  EXPECT_NE(suggestion_view_json(view).find("\"device_name\":\"\xEF\xBF\xBD\""), std::string::npos);
}

TEST(RecordsJson, AddStatesAreWrittenAsTheirNames) {
  using discovery::DeviceAddState;
  const std::pair<DeviceAddState, const char*> states[] = {
      {DeviceAddState::ignored, "ignored"},
      {DeviceAddState::not_added, "not_added"},
      {DeviceAddState::possible_duplicate, "possible_duplicate"},
      {DeviceAddState::added_needs_product, "added_needs_product"},
      {DeviceAddState::added_matched, "added_matched"},
  };
  // Each add state is set on an otherwise default device, and only the "state" field is compared.
  for (const auto& [state, name] : states) {
    discovery::ScannedDevice device;
    device.state = state;
    EXPECT_EQ(to_json(device)["state"], name);
  }
}

TEST(Events, NamesAndPayloads) {
  EXPECT_EQ(event::observation_changed, "observation-changed");
  EXPECT_EQ(event::suggestions_changed, "suggestions-changed");
  EXPECT_EQ(event::connect_progress, "connect-progress");
  EXPECT_EQ(event::close_requested, "close-requested");
  EXPECT_EQ(event::scan_requested, "scan-requested");
  EXPECT_EQ(event::open_suggestions, "open-suggestions");
  EXPECT_EQ(event::null_payload, "null");
  // The suggestions payload carries only the open count.
  EXPECT_EQ(event::suggestions_changed_payload({5}), R"({"open":5})");
  EXPECT_EQ(event::connect_progress_payload({"timed_out"}), R"({"phase":"timed_out"})");
  // The three empty fields are left out of the text entirely, so only phase and message remain.
  EXPECT_EQ(event::connect_progress_payload({"failed", {}, {}, {}, "CONNECT_STATE_MISMATCH"}),
            R"({"phase":"failed","message":"CONNECT_STATE_MISMATCH"})");
  // A default-constructed observation status still writes every key: since is null and
  // retention_days is 14.
  EXPECT_EQ(event::observation_changed_payload({}),
            R"({"enabled":false,"active":false,"since":null,"count_24h":0,"count_total":0,)"
            R"("db_bytes":0,"retention_days":14})");
}

}  // namespace
}  // namespace ambertide::app
