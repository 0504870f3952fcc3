/*
 * Builds the golden list, in which each entry pairs a bridge record with json_text's output for it
 * and the compact JSON it must match. The records are built from fixed sample devices, signals and
 * suggestion candidates. Helpers in the anonymous namespace return fresh copies of these samples,
 * so golden_records can change one copy (confirmed, unnamed, resolved) without touching the
 * others. Expected strings are assembled from shared fragments such as counts and receiver_json.
 * Text that comes from label, title or sentence functions is spliced in by calling those same
 * functions, so for those parts only the field names, their order and the layout are pinned.
 */
#include "golden_records.h"

#include "app/events.h"
#include "app/records_json.h"
#include "app/signal_view.h"
#include "app/suggestion_view.h"
#include "suggest/texts.h"

namespace ambertide::app::testing {
namespace {

using discovery::DeviceAddState;
using discovery::ScannedDevice;

// Base time in epoch milliseconds. Every expected observed_at, since, started_at_ms and window
// value below is this number or a fixed offset from it, for example 1709287200000 itself.
constexpr std::int64_t t0 = 1'709'287'200'000;  // 2024-03-01T10:00:00Z

// Positional aggregate initialisation, so the values follow ScannedDevice's member order.
// receiver_json lists the same values in that order, and the two trailing nullopts appear there as
// "detail":null and "suggestion":null.
ScannedDevice receiver() {
  return {"046D:C52B",
          "Unifying Receiver",
          "Logitech",
          "receiver",
          "usb",
          2,
          DeviceAddState::added_matched,
          "d-1",
          "Desk receiver",
          true,
          "046D:C52B",
          std::nullopt,
          std::nullopt};
}

// Unlike receiver, this device is not linked: it is not_added with null link fields, and its
// ProductMatch comes out nested under "suggestion". The backslash is one character here and is
// doubled in monitor_json, as JSON escaping requires.
ScannedDevice monitor() {
  return {"MONITOR\\DEL41A8",
          "DELL U2720Q",
          "Dell",
          "monitor",
          "display_cable",
          1,
          DeviceAddState::not_added,
          std::nullopt,
          std::nullopt,
          true,
          "MONITOR\\DEL41A8#3f2a9c1b7d4e",
          "HDMI",
          discovery::ProductMatch{"p-7", "U2720Q", "Dell", "authoritative"}};
}

// The window lasts 11 × 60 000 + 30 000 = 690 000 ms, which matches suggested_seconds 690 and
// gives the expected window_end 1709287200000 + 690000 = 1709287890000. Only the first three
// counters are set, so the rest stay zero in counts_3_3_3.
suggest::Candidate reconnect_candidate() {
  suggest::Candidate c;
  c.id = 42;
  c.device_key = "046D:C52B";
  c.device_name = "Unifying Receiver";
  c.device_category = "receiver";
  c.detector = suggest::Detector::reconnect_cycles;
  c.window_start = t0;
  c.window_end = t0 + 11 * 60'000 + 30'000;
  c.suggested_seconds = 690;
  c.suggested_category = "connectivity";
  c.tier = suggest::Tier::possible;
  c.reasons = {"3 reconnect cycles within 15 minutes"};
  c.counts.disconnects = 3;
  c.counts.connects = 3;
  c.counts.cycles = 3;
  c.ruleset_version = "1";
  return c;
}

// detail is built with "interface" before "count", yet the expected texts have "count" first.
// nlohmann::json objects keep their keys sorted, so the output order does not follow insertion
// order.
store::Signal disconnect_signal() {
  store::Signal s;
  s.id = 7;
  s.observed_at = t0;
  s.kind = store::SignalKind::device_disconnected;
  s.source = "pnp";
  s.device_key = "046D:C52B";
  s.device_name = "Unifying Receiver";
  s.category = "receiver";
  s.association = store::Association::exact;
  s.detail = nlohmann::json{{"interface", "usb"}, {"count", 2}};
  return s;
}

// Only id, time, kind and source are set, one millisecond after the disconnect. The expected JSON
// therefore shows null device fields, null detail and association "none", both in the signal view
// and in the evidence list.
store::Signal restart_signal() {
  store::Signal s;
  s.id = 8;
  s.observed_at = t0 + 1;
  s.kind = store::SignalKind::system_restart;
  s.source = "power";
  return s;
}

// Serialises the record at once, so each GoldenRecord carries both texts and a test only has to
// compare json with expected.
template <typename Record>
GoldenRecord golden(std::string name, const Record& record, std::string expected) {
  return {std::move(name), json_text(record), std::move(expected)};
}

}  // namespace

std::vector<GoldenRecord> golden_records() {
  // The user's choices take over in the view. The expected JSON shows suggested_minutes 5 (from
  // 300 s) and suggested_category "hardware_setup" rather than 12 and "connectivity", and the
  // event_id is passed through.
  suggest::Candidate confirmed = reconnect_candidate();
  confirmed.status = suggest::CandidateStatus::confirmed_edited;
  confirmed.user_seconds = 300;
  confirmed.user_category = "hardware_setup";
  confirmed.event_id = "5f0c6a52-9d3e-4b7a-8c1f-2e4d6b8a0c13";

  // Strips the name and both categories to exercise the fallbacks: the expected view shows "A
  // device" and null categories. With suggested_seconds 0 and a 30 000 ms window, the expected
  // suggested_minutes is still 1.
  suggest::Candidate unnamed = reconnect_candidate();
  unnamed.id = 43;
  unnamed.device_name.reset();
  unnamed.device_category.reset();
  unnamed.suggested_category.reset();
  unnamed.detector = suggest::Detector::device_problem;
  // Clears every counter before device_errors is set, so the three reconnect counts copied from
  // the base candidate do not carry over.
  unnamed.counts = {};
  unnamed.counts.device_errors = 2;
  unnamed.window_end = t0 + 30'000;
  unnamed.suggested_seconds = 0;
  unnamed.status = suggest::CandidateStatus::presented;
  unnamed.tier = suggest::Tier::strong;

  // Used only by suggestion_detail, whose output includes both status and resolution, unlike the
  // views.
  suggest::Candidate resolved = reconnect_candidate();
  resolved.status = suggest::CandidateStatus::rejected;
  resolved.resolution = "rejected";
  // Every counter is written, zero ones included, in a fixed order. This fragment is shared by
  // each expected text built from reconnect_candidate's counts.
  const char counts_3_3_3[] =
      R"({"disconnects":3,"connects":3,"cycles":3,"device_errors":0,"driver_errors":0,)"
      R"("display_disconnects":0,"display_connects":0,"display_changes":0,"display_returns":0,)"
      R"("display_cycles":0})";
  const std::string counts = counts_3_3_3;
  // Shared by scanned-device-added and scan-result, so the device on its own and the device inside
  // a list must serialise identically.
  const std::string receiver_json =
      R"({"hardware_key":"046D:C52B","product_name":"Unifying Receiver","vendor_name":"Logitech",)"
      R"("category":"receiver","connection":"usb","node_count":2,"state":"added_matched",)"
      R"("linked_device_id":"d-1","linked_device_name":"Desk receiver","stable_identity":true,)"
      R"("key":"046D:C52B","detail":null,"suggestion":null})";
  const std::string monitor_json =
      R"({"hardware_key":"MONITOR\\DEL41A8","product_name":"DELL U2720Q","vendor_name":"Dell",)"
      R"("category":"monitor","connection":"display_cable","node_count":1,"state":"not_added",)"
      R"("linked_device_id":null,"linked_device_name":null,"stable_identity":true,)"
      R"("key":"MONITOR\\DEL41A8#3f2a9c1b7d4e","detail":"HDMI","suggestion":{"product_id":"p-7",)"
      R"("name":"U2720Q","manufacturer_name":"Dell","authority":"authoritative"}})";
  // The evidence form of a signal has no kind_label or sentence, unlike signal_view's output.
  // Otherwise it carries the same fields.
  const std::string disconnect_evidence =
      R"({"id":7,"observed_at":1709287200000,"kind":"device_disconnected","source":"pnp",)"
      R"("device_key":"046D:C52B","device_name":"Unifying Receiver","category":"receiver",)"
      R"("association":"exact","detail":{"count":2,"interface":"usb"}})";

  // The ConnectProgress entries show that empty optionals are left out of the text, while an empty
  // string such as email "" is kept. Other records write absent values as null.
  // observation-status-off shows that a default-built ObservationStatus still reports
  // retention_days 14.
  return {
      golden("pending-connection",
             PendingConnectionInfo{"https://site.example/connect?port=53682&state=s1", t0},
             R"({"url":"https://site.example/connect?port=53682&state=s1",)"
             R"("started_at_ms":1709287200000})"),
      golden("observation-status-active",
             ObservationStatus{true, true, t0 - 3'600'000, 12, 340, 98'304, 14},
             R"({"enabled":true,"active":true,"since":1709283600000,"count_24h":12,)"
             R"("count_total":340,"db_bytes":98304,"retention_days":14})"),
      golden("observation-status-off", ObservationStatus{},
             R"({"enabled":false,"active":false,"since":null,"count_24h":0,"count_total":0,)"
             R"("db_bytes":0,"retention_days":14})"),
      golden("connect-progress-phase-only", ConnectProgress{"cancelled"},
             R"({"phase":"cancelled"})"),
      golden("connect-progress-browser-open-failed",
             ConnectProgress{"browser_open_failed", "https://site.example/connect?port=1", t0,
                             std::nullopt, "BROWSER_OPEN_FAILED"},
             R"({"phase":"browser_open_failed","url":"https://site.example/connect?port=1",)"
             R"("started_at_ms":1709287200000,"message":"BROWSER_OPEN_FAILED"})"),
      golden("connect-progress-connected",
             ConnectProgress{"connected", std::nullopt, std::nullopt, "", std::nullopt},
             R"({"phase":"connected","email":""})"),
      golden("open-count", OpenCount{3}, R"({"open":3})"),
      golden(
          "signal-views",
          std::vector{signal_view(disconnect_signal()), signal_view(restart_signal())},
          R"([{"id":7,"observed_at":1709287200000,"kind":"device_disconnected",)"
          R"("kind_label":")" +
              std::string(store::signal_kind_label(store::SignalKind::device_disconnected)) +
              R"(","sentence":")" +
              store::signal_sentence(store::SignalKind::device_disconnected, "Unifying Receiver") +
              R"(","source":"pnp","device_key":"046D:C52B","device_name":"Unifying Receiver",)"
              R"("category":"receiver","association":"exact",)"
              R"("detail":{"count":2,"interface":"usb"}},)"
              R"({"id":8,"observed_at":1709287200001,"kind":"system_restart","kind_label":")" +
              std::string(store::signal_kind_label(store::SignalKind::system_restart)) +
              R"(","sentence":")" +
              store::signal_sentence(store::SignalKind::system_restart, std::nullopt) +
              R"(","source":"power","device_key":null,"device_name":null,"category":null,)"
              R"("association":"none","detail":null}])"),
      golden("watcher-log", std::vector{store::WatcherLogEntry{t0, "devices", "watching"}},
             R"([{"at":1709287200000,"watcher":"devices","message":"watching"}])"),
      golden("scanned-device-added", receiver(), receiver_json),
      golden("scanned-device-with-suggestion", monitor(), monitor_json),
      golden("product-suggestions",
             std::vector{
                 account::ProductSuggestion{"p-1", "MX Keys", "920-009294", "Logitech", "verified"},
                 account::ProductSuggestion{"p-2", "K120", std::nullopt, "Logitech", "pending"}},
             R"([{"id":"p-1","name":"MX Keys","model_number":"920-009294",)"
             R"("manufacturer_name":"Logitech","status":"verified"},)"
             R"({"id":"p-2","name":"K120","model_number":null,"manufacturer_name":"Logitech",)"
             R"("status":"pending"}])"),
      golden("scan-result", ScanResult{{receiver(), monitor()}, false},
             R"({"devices":[)" + receiver_json + "," + monitor_json + R"(],"signed_out":false})"),
      golden("scan-result-signed-out", ScanResult{{}, true}, R"({"devices":[],"signed_out":true})"),
      golden("account-status", AccountStatus{"ada@mail.example", true},
             R"({"email":"ada@mail.example","connected":true})"),
      golden("sync-result", SyncResult{2, 1, 0}, R"({"uploaded":2,"pending":1,"suppressed":0})"),
      golden("export-result",
             ExportResult{"C:\\Users\\ada\\Documents\\Ambertide\\"
                          "ambertide-signal-report-20240301-100000.csv",
                          340, "csv"},
             R"({"path":"C:\\Users\\ada\\Documents\\Ambertide\\)"
             R"(ambertide-signal-report-20240301-100000.csv","signals":340,"format":"csv"})"),
      golden("recheck-result", RecheckResult{120, 1, 2},
             R"({"checked":120,"created":1,"merged":2})"),
      golden("settings", SettingsView{true, false, "0.1.0", std::nullopt, "windows"},
             R"({"start_with_windows":true,"tray_explained":false,"app_version":"0.1.0",)"
             R"("documents_dir":null,"platform":"windows"})"),
      golden(
          "suggestion-view-ready", suggestion_view(reconnect_candidate(), true),
          R"({"id":42,"title":")" +
              std::string(suggest::detector_title(suggest::Detector::reconnect_cycles)) +
              R"(","device_name":"Unifying Receiver","device_key":"046D:C52B",)"
              R"("device_category":"receiver",)"
              R"("sentence":"Ambertide noticed 3 disconnects and 3 reconnects over 12 minutes.",)"
              R"("window_start":1709287200000,"window_end":1709287890000,)"
              R"("suggested_minutes":12,"suggested_category":"connectivity","tier":"possible",)"
              R"("status":"ready","counts":)" +
              counts + R"(,"saved_locally":false,"needs_device":true,"event_id":null})"),
      golden(
          "suggestion-view-saved-locally", suggestion_view(confirmed, false),
          R"({"id":42,"title":")" +
              std::string(suggest::detector_title(suggest::Detector::reconnect_cycles)) +
              R"(","device_name":"Unifying Receiver","device_key":"046D:C52B",)"
              R"("device_category":"receiver",)"
              R"("sentence":"Ambertide noticed 3 disconnects and 3 reconnects over 12 minutes.",)"
              R"("window_start":1709287200000,"window_end":1709287890000,)"
              R"("suggested_minutes":5,"suggested_category":"hardware_setup","tier":"possible",)"
              R"("status":"confirmed_edited","counts":)" +
              counts +
              R"(,"saved_locally":true,"needs_device":false,)"
              R"("event_id":"5f0c6a52-9d3e-4b7a-8c1f-2e4d6b8a0c13"})"),
      golden("suggestion-view-unnamed", suggestion_view(unnamed, false),
             R"({"id":43,"title":")" +
                 std::string(suggest::detector_title(suggest::Detector::device_problem)) +
                 R"(","device_name":"A device","device_key":"046D:C52B","device_category":null,)"
                 R"("sentence":")" +
                 suggest::suggestion_description(unnamed.counts, unnamed.detector,
                                                 unnamed.window_start, unnamed.window_end) +
                 R"(","window_start":1709287200000,"window_end":1709287230000,)"
                 R"("suggested_minutes":1,"suggested_category":null,"tier":"strong",)"
                 R"("status":"presented","counts":{"disconnects":0,"connects":0,"cycles":0,)"
                 R"("device_errors":2,"driver_errors":0,"display_disconnects":0,)"
                 R"("display_connects":0,"display_changes":0,"display_returns":0,)"
                 R"("display_cycles":0},"saved_locally":false,"needs_device":false,)"
                 R"("event_id":null})"),
      golden("suggestion-detail",
             suggestion_detail(resolved, {disconnect_signal(), restart_signal()}),
             R"({"id":42,"detector":"reconnect_cycles","ruleset_version":"1",)"
             R"("reasons":["3 reconnect cycles within 15 minutes"],"counts":)" +
                 counts +
                 R"(,"window_start":1709287200000,"window_end":1709287890000,)"
                 R"("suggested_seconds":690,"status":"rejected","resolution":"rejected",)"
                 R"("evidence":[)" +
                 disconnect_evidence +
                 R"(,{"id":8,"observed_at":1709287200001,"kind":"system_restart",)"
                 R"("source":"power","device_key":null,"device_name":null,"category":null,)"
                 R"("association":"none","detail":null}]})"),
  };
}

}  // namespace ambertide::app::testing
