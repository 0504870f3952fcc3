/*
 * Builds the records that the web UI's browser tests read, each as a name plus the JSON text
 * written by json_text. Fixed millisecond timestamps anchor every record. Small builders assemble
 * store signals, attach device fields to them and fill suggestion candidates, which signal_view,
 * suggestion_view and suggestion_detail then turn into view records before they are serialised.
 * ui_fixture_records is the only exported function, and it builds every record afresh on each
 * call.
 */
#include "ui_fixture_records.h"

#include "account/backend_records.h"
#include "app/records_json.h"
#include "app/signal_view.h"
#include "app/suggestion_view.h"
#include "store/signal_records.h"

namespace ambertide::app::testing {
namespace {

using discovery::DeviceAddState;
using discovery::ProductMatch;
using discovery::ScannedDevice;
using store::Association;
using store::Signal;
using store::SignalKind;
using suggest::Candidate;

// 2026-12-14: the browser tests fake "now" as 21:45 that evening.
constexpr std::int64_t morning = 1'765'700'000'000;  // 08:13:20Z
// Falls 40,000 ms before cycles_start.
constexpr std::int64_t connect_started = 1'765'748'000'000;
constexpr std::int64_t cycles_start = 1'765'748'040'000;  // 21:34Z
// cycles_end - cycles_start = 420,000 ms, or seven minutes, which matches the reconnect
// candidate's "within:7m" reason.
constexpr std::int64_t cycles_end = 1'765'748'460'000;    // 21:41Z
// This is 5,328,000 ms before cycles_start, so in the newest-first list the driver error comes
// right after the mouse disconnect.
constexpr std::int64_t driver_failed = 1'765'742'712'000;

// Backslashes are doubled in the literal; export_result appends a file name to it after a single
// backslash.
constexpr char documents[] = "C:\\Users\\sam\\Documents\\Ambertide";
// Shared by connect_progress and pending_connection_info, so both records carry the same URL.
constexpr char connect_url[] = "https://ambertide.example/connect?state=abc123";

// Seven devices using every DeviceAddState shown here: not_added three times (with an
// authoritative match, with none and with a suggested match), and added_matched,
// possible_duplicate, added_needs_product and ignored once each.
std::vector<ScannedDevice> scanned_devices() {
  return {
      {"usb:046d:c52b", "MX Master 3S", "Logi", "mouse", "wireless_dongle", 3,
       DeviceAddState::not_added, std::nullopt, std::nullopt, false, "k-mouse", std::nullopt,
       ProductMatch{"p-mx3s", "MX Master 3S", "Logi", "authoritative"}},
      {"edid:DEL:41a2", "U2723QE", "Dell", "monitor", "display_cable", 1,
       DeviceAddState::added_matched, "dev-1", "Desk monitor", true, "k-monitor", "DisplayPort",
       std::nullopt},
      {"usb:0b05:1a52", "Headset H7", "Sonora", "headset", "usb", 2,
       DeviceAddState::possible_duplicate, "dev-2", "Old headset", false, "k-headset", std::nullopt,
       std::nullopt},
      {"usb:1234:5678", std::nullopt, std::nullopt, "other", "usb", 1, DeviceAddState::not_added,
       std::nullopt, std::nullopt, true, "k-unknown", std::nullopt, std::nullopt},
      {"usb:04f2:b6dd", "HD Webcam", "Chicony", "webcam", "internal", 1,
       DeviceAddState::added_needs_product, "dev-3", "Laptop camera", true, "k-webcam",
       std::nullopt, std::nullopt},
      {"usb:05ac:024f", "Keychron K2", "Keychron", "keyboard", "bluetooth", 1,
       DeviceAddState::ignored, std::nullopt, std::nullopt, true, "k-keyboard", std::nullopt,
       std::nullopt},
      {"usb:0781:5583", "Ultra Fit", "SanDisk", "external_storage", "usb", 1,
       DeviceAddState::not_added, std::nullopt, std::nullopt, true, "k-drive", std::nullopt,
       ProductMatch{"p-ultrafit", "Ultra Fit 128GB", "SanDisk", "suggested"}},
  };
}

// Leaves the device fields at their defaults; on_device fills them in when the signal concerns a
// device.
Signal signal(std::int64_t id, std::int64_t at, SignalKind kind, std::string source,
              nlohmann::json detail) {
  Signal s;
  s.id = id;
  s.observed_at = at;
  s.kind = kind;
  s.source = std::move(source);
  s.detail = std::move(detail);
  return s;
}

// Takes the signal by value and returns it with key, name, category and association set, so it can
// wrap a signal() call directly.
Signal on_device(Signal s, std::string key, std::string name, std::string category,
                 Association association) {
  s.device_key = std::move(key);
  s.device_name = std::move(name);
  s.category = std::move(category);
  s.association = association;
  return s;
}

Signal mouse_disconnected() {
  return on_device(signal(8, cycles_start, SignalKind::device_disconnected, "pnp", {{"count", 3}}),
                   "k-mouse", "MX Master 3S", "mouse", Association::model);
}

Signal mouse_connected() {
  // Id 10, with the connect 60,000 ms after the disconnect; it joins mouse_disconnected only in
  // the suggestion detail.
  return on_device(signal(10, cycles_start + 60'000, SignalKind::device_connected, "pnp",
                          nlohmann::json::object()),
                   "k-mouse", "MX Master 3S", "mouse", Association::model);
}

// Newest first, as list_signals answers: today, yesterday and four days ago.
std::vector<SignalView> signal_views() {
  // Ids run from 9 down to 3 in time order, so id 10, the mouse connect, is left out of this list.
  // The display change keeps 2560x1440 and moves only the refresh rate from 60 to 144.
  const std::vector<Signal> signals = {
      on_device(signal(9, cycles_end, SignalKind::display_configuration_changed, "display",
                       {{"width", 2560},
                        {"height", 1440},
                        {"refresh_hz", 144},
                        {"previous_width", 2560},
                        {"previous_height", 1440},
                        {"previous_refresh_hz", 60},
                        {"reason", "mode"}}),
                "k-monitor", "U2723QE", "monitor", Association::exact),
      mouse_disconnected(),
      on_device(signal(7, driver_failed, SignalKind::driver_error, "device_status",
                       {{"problem", "CM_PROB_FAILED_START"}, {"problem_code", 10}}),
                "k-headset", "Headset H7", "headset", Association::exact),
      signal(6, 1'765'742'000'000, SignalKind::network_adapter_state_changed, "network",
             {{"adapter", "Intel Wi-Fi 6E AX211"},
              {"adapter_type", "wifi"},
              {"up", false},
              {"after_resume", true}}),
      signal(5, 1'765'648'960'000, SignalKind::system_resumed, "power", nlohmann::json::object()),
      signal(4, 1'765'648'900'000, SignalKind::system_unexpected_restart, "power",
             {{"event_id", 41}}),
      signal(3, 1'765'358'100'000, SignalKind::ruveriduz_started, "ruveriduz",
             {{"reason", "start"}}),
  };
  std::vector<SignalView> views;
  // Each signal goes through signal_view, so the fixture holds view records in the same
  // newest-first order.
  for (const Signal& s : signals) views.push_back(signal_view(s));
  return views;
}

// Spans cycles_start to cycles_end (420,000 ms) with 45 * 60 = 2700 suggested seconds. Its four
// disconnects, connects and cycles agree with the "cycles:4" reason.
Candidate reconnects() {
  Candidate c;
  c.id = 11;
  c.device_key = "k-mouse";
  c.device_name = "MX Master 3S";
  c.device_category = "mouse";
  c.detector = suggest::Detector::reconnect_cycles;
  c.window_start = cycles_start;
  c.window_end = cycles_end;
  c.suggested_seconds = 45 * 60;
  c.suggested_category = "connectivity";
  c.tier = suggest::Tier::strong;
  c.reasons = {"cycles:4", "within:7m", "tier:strong"};
  c.counts.disconnects = 4;
  c.counts.connects = 4;
  c.counts.cycles = 4;
  c.ruleset_version = "3";
  return c;
}

Candidate display_trouble() {
  Candidate c;
  c.id = 12;
  c.device_key = "k-monitor";
  c.device_name = "U2723QE";
  c.device_category = "monitor";
  c.detector = suggest::Detector::display_disruption;
  // The window is 1'765'714'800'000 - 1'765'713'000'000 = 1,800,000 ms (30 minutes) and the
  // suggestion is 90 * 60 = 5400 seconds. Only the display counts are filled.
  c.window_start = 1'765'713'000'000;
  c.window_end = 1'765'714'800'000;
  c.suggested_seconds = 90 * 60;
  c.suggested_category = "setup";
  c.status = suggest::CandidateStatus::presented;
  c.counts.display_disconnects = 2;
  c.counts.display_connects = 2;
  c.counts.display_changes = 3;
  c.counts.display_returns = 2;
  c.counts.display_cycles = 2;
  c.ruleset_version = "3";
  return c;
}

// Confirmed but not uploaded yet, about a device without a name.
Candidate headset_problem() {
  Candidate c;
  c.id = 13;
  c.device_key = "k-headset";
  c.detector = suggest::Detector::device_problem;
  // Start and end are the same instant, so the window has zero length.
  c.window_start = driver_failed;
  c.window_end = driver_failed;
  c.suggested_seconds = 60;
  c.status = suggest::CandidateStatus::confirmed;
  c.event_id = "ev-13";
  c.counts.disconnects = 1;
  c.counts.connects = 1;
  c.counts.cycles = 1;
  c.counts.driver_errors = 1;
  c.ruleset_version = "3";
  return c;
}

template <typename Record>
FixtureFile file(std::string name, const Record& record) {
  return {std::move(name), json_text(record)};
}

}  // namespace

// Files are listed in alphabetical order of name. The counts 42 and 310 recur across
// observation_status, export_result and signal_summary. Of the three suggestion views, only the
// display candidate's is built with true.
std::vector<FixtureFile> ui_fixture_records() {
  return {
      file("account_status", AccountStatus{"sam@example.org", true}),
      file("connect_progress", ConnectProgress{"browser_opened", connect_url, connect_started,
                                               std::nullopt, std::nullopt}),
      file("device_summary",
           std::vector<store::DeviceSummary>{
               {"k-mouse", "MX Master 3S", "mouse", morning, 12},
               {"k-nameless", std::nullopt, std::nullopt, morning, 3}}),
      file("export_result",
           ExportResult{std::string(documents) + "\\signals-2026-12-14.json", 310, "json"}),
      file("observation_status",
           ObservationStatus{true, true, morning, 42, 310, 3'355'443, observation_retention_days}),
      file("pending_connection_info", PendingConnectionInfo{connect_url, morning}),
      file("product_suggestion",
           std::vector<account::ProductSuggestion>{
               {"p-1", "MX Master 3S", "910-006557", "Logi", "active"},
               {"p-2", "MX Anywhere 3", std::nullopt, "Logi", "active"}}),
      file("recheck_result", RecheckResult{120, 2, 1}),
      file("scan_result", ScanResult{scanned_devices(), false}),
      file("settings_view", SettingsView{false, false, "0.5.0", documents, "windows"}),
      file("signal_summary", store::SignalSummary{42, 9, 8, 5, 2, 1, 1, 4, 6, 2}),
      file("signal_view", signal_views()),
      file("suggestion_detail",
           suggestion_detail(reconnects(), {mouse_disconnected(), mouse_connected()})),
      file("suggestion_view", std::vector{suggestion_view(reconnects(), false),
                                          suggestion_view(display_trouble(), true),
                                          suggestion_view(headset_problem(), false)}),
      file("sync_result", SyncResult{1, 0, 0}),
      file("watcher_log_entry",
           std::vector<store::WatcherLogEntry>{
               {morning, "devices", "watching device interfaces"},
               {morning + 5'000, "display", "3 display paths active"}}),
  };
}

}  // namespace ambertide::app::testing
