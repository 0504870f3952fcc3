// The records that command answers and event payloads carry to the page.
// Members are declared in the order the page receives them; their JSON forms
// are in records_json.h.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "discovery/scanned_device.h"
#include "store/signal.h"
#include "suggest/candidate_status.h"
#include "suggest/counts.h"
#include "suggest/detection.h"

namespace ambertide::app {

// The browser sign-in in progress.
struct PendingConnectionInfo {
  std::string url;
  std::int64_t started_at_ms = 0;

  bool operator==(const PendingConnectionInfo&) const = default;
};

inline constexpr std::int32_t observation_retention_days = 14;

struct ObservationStatus {
  bool enabled = false;               // the stored setting is exactly "1"
  bool active = false;                // an observer runs now
  std::optional<std::int64_t> since;  // the running observer's start
  std::uint64_t count_24h = 0;
  std::uint64_t count_total = 0;
  std::uint64_t db_bytes = 0;  // database file plus its write-ahead log
  std::int32_t retention_days = observation_retention_days;

  bool operator==(const ObservationStatus&) const = default;
};

// Absent members are left out of the payload, not written as null.
struct ConnectProgress {
  std::string phase;
  std::optional<std::string> url;
  std::optional<std::int64_t> started_at_ms;
  std::optional<std::string> email;
  std::optional<std::string> message;

  bool operator==(const ConnectProgress&) const = default;
};

// Open = ready or presented.
struct OpenCount {
  std::uint64_t open = 0;

  bool operator==(const OpenCount&) const = default;
};

// A stored signal with its kind's label and sentence.
struct SignalView {
  std::int64_t id = 0;
  std::int64_t observed_at = 0;
  store::SignalKind kind = store::SignalKind::device_connected;
  std::string kind_label;
  std::string sentence;
  std::string source;
  std::optional<std::string> device_key;
  std::optional<std::string> device_name;
  std::optional<std::string> category;
  store::Association association = store::Association::none;
  std::optional<nlohmann::json> detail;

  bool operator==(const SignalView&) const = default;
};

struct ScanResult {
  std::vector<discovery::ScannedDevice> devices;
  bool signed_out = false;

  bool operator==(const ScanResult&) const = default;
};

struct AccountStatus {
  std::string email;
  bool connected = false;

  bool operator==(const AccountStatus&) const = default;
};

struct SyncResult {
  std::uint64_t uploaded = 0;
  std::uint64_t pending = 0;
  std::uint64_t suppressed = 0;

  bool operator==(const SyncResult&) const = default;
};

struct ExportResult {
  std::string path;
  std::uint64_t signals = 0;
  std::string format;  // "json" or "csv"

  bool operator==(const ExportResult&) const = default;
};

struct RecheckResult {
  std::uint64_t checked = 0;
  std::uint64_t created = 0;
  std::uint64_t merged = 0;

  bool operator==(const RecheckResult&) const = default;
};

struct SettingsView {
  bool start_with_windows = false;
  bool tray_explained = false;
  std::string app_version;
  std::optional<std::string> documents_dir;
  std::string platform;

  bool operator==(const SettingsView&) const = default;
};

// A suggestion as the page shows it (see suggestion_view.h).
struct SuggestionView {
  std::int64_t id = 0;
  std::string title;
  std::string device_name;
  std::string device_key;
  std::optional<std::string> device_category;
  std::string sentence;
  std::int64_t window_start = 0;
  std::int64_t window_end = 0;
  std::int64_t suggested_minutes = 1;
  std::optional<std::string> suggested_category;
  suggest::Tier tier = suggest::Tier::possible;
  suggest::CandidateStatus status = suggest::CandidateStatus::ready;
  suggest::Counts counts;
  bool saved_locally = false;
  bool needs_device = false;
  std::optional<std::string> event_id;

  bool operator==(const SuggestionView&) const = default;
};

struct SuggestionDetail {
  std::int64_t id = 0;
  suggest::Detector detector = suggest::Detector::reconnect_cycles;
  std::string ruleset_version;
  std::vector<std::string> reasons;
  suggest::Counts counts;
  std::int64_t window_start = 0;
  std::int64_t window_end = 0;
  std::int64_t suggested_seconds = 0;
  suggest::CandidateStatus status = suggest::CandidateStatus::ready;
  std::optional<std::string> resolution;
  std::vector<store::Signal> evidence;  // oldest first

  bool operator==(const SuggestionDetail&) const = default;
};

}  // namespace ambertide::app
