// The signal report: recorded signals of a period, privacy-filtered, as CSV or
// indented JSON in a file named after the export time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/signal.h"
#include "store/signal_records.h"
#include "util/result.h"

namespace ambertide::store {

inline constexpr char report_label[] =
    "Local Ambertide Signal Report \xE2\x80\x94"
    " contains device diagnostics, not troubleshooting "
    "conclusions.";
inline constexpr std::uint32_t report_format_version = 1;

enum class ReportFormat : std::uint8_t { json, csv };

// Blanks around and leading dots are ignored, then "json" or "csv" in any ASCII case.
std::optional<ReportFormat> parse_export_format(std::string_view text);
std::string_view report_format_name(ReportFormat format);  // also the extension

struct ReportMeta {
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
  std::string app_version;
  std::int64_t generated_at = 0;
  std::uint32_t retention_days = 0;
};

struct ReportRow {
  std::int64_t observed_at = 0;
  std::string observed_at_utc;
  SignalKind kind = SignalKind::device_connected;
  std::string source;
  std::optional<std::string> category;
  std::optional<std::string> device_name;
  std::optional<std::string> device_key;
  Association association = Association::none;
  std::uint32_t count = 1;
  std::optional<nlohmann::json> detail;  // entries in key order; never empty

  bool operator==(const ReportRow&) const = default;
};

struct SignalReport {
  ReportMeta meta;
  // Written without ruveriduz_lifecycle: the report counts those only in `signals`.
  SignalSummary summary;
  std::vector<ReportRow> rows;  // oldest first
};

// The trimmed text, or nothing when it looks like an identifier or a system fragment.
std::optional<std::string> sanitize_detail_text(std::string_view text);
ReportRow redact_signal_row(const Signal& signal);
// As above, reusing the signal's detail rather than copying it.
ReportRow redact_signal_row(Signal&& signal);
SignalReport build_signal_report(std::vector<Signal> signals, ReportMeta meta);

std::string write_report_csv(const SignalReport& report);
std::string write_report_json(const SignalReport& report);

// ambertide-signal-report-YYYYMMDD-HHMMSS.{json,csv}, in UTC.
std::string report_file_name(ReportFormat format, std::int64_t generated_at);
// Whether the name has that form, for either format.
bool is_report_file_name(std::string_view name);

// <profile>/Documents/Ambertide.
std::filesystem::path report_folder(const std::filesystem::path& profile);
// The same under the user's profile folder; nothing when it is unknown.
std::optional<std::filesystem::path> default_report_folder();

// Creates the folder, writes the rendered report under a temporary name and
// renames it into place, so a failed write never leaves a truncated report.
// What earlier writes killed mid-way left beside the reports goes first.
util::Result<std::filesystem::path> write_signal_report(const std::filesystem::path& folder,
                                                        const SignalReport& report,
                                                        ReportFormat format);

}  // namespace ambertide::store
