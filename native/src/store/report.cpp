#include "store/report.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <sstream>
#include <system_error>

#include "platform/folders.h"
#include "util/files.h"
#include "util/json.h"
#include "util/utf.h"

namespace ambertide::store {

namespace {

using util::OrderedJson;

template <typename T>
OrderedJson or_null(const std::optional<T>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson utc_or_null(const std::optional<std::int64_t>& ms) {
  return ms ? OrderedJson(format_utc_ms(*ms)) : OrderedJson(nullptr);
}

// The report counts the companion's own start and stop only in `signals`.
OrderedJson summary_json(const SignalSummary& summary) {
  OrderedJson out = to_json(summary);
  out.erase("ruveriduz_lifecycle");
  return out;
}

OrderedJson row_json(const ReportRow& row) {
  OrderedJson out;
  out["observed_at"] = row.observed_at;
  out["observed_at_utc"] = row.observed_at_utc;
  out["kind"] = signal_kind_name(row.kind);
  out["source"] = row.source;
  out["category"] = or_null(row.category);
  out["device_name"] = or_null(row.device_name);
  out["device_key"] = or_null(row.device_key);
  out["association"] = association_name(row.association);
  out["count"] = row.count;
  out["detail"] = row.detail ? OrderedJson(*row.detail) : OrderedJson(nullptr);
  return out;
}

// Everything but the rows; "signals" is an empty list that the writer fills.
OrderedJson report_head_json(const SignalReport& report) {
  const ReportMeta& meta = report.meta;
  OrderedJson out;
  out["label"] = report_label;
  out["format_version"] = report_format_version;
  out["generated_at"] = meta.generated_at;
  out["generated_at_utc"] = format_utc_ms(meta.generated_at);
  out["retention_days"] = meta.retention_days;
  out["app_version"] = meta.app_version;
  out["range"] = {{"since", or_null(meta.since)},
                  {"until", or_null(meta.until)},
                  {"since_utc", utc_or_null(meta.since)},
                  {"until_utc", utc_or_null(meta.until)}};
  out["summary"] = summary_json(report.summary);
  out["signals"] = OrderedJson::array();
  return out;
}

// Writes the indented document one row at a time, byte for byte what dumping
// the whole tree would give, without holding that tree or its text.
void stream_report_json(std::ostream& out, const SignalReport& report) {
  const std::string head = util::dump_json(report_head_json(report), 2);
  constexpr std::string_view empty_tail = "[]\n}";
  if (report.rows.empty() || !std::string_view(head).ends_with(empty_tail)) {
    out << head;
    return;
  }
  out.write(head.data(), static_cast<std::streamsize>(head.size() - empty_tail.size()));
  out << '[';
  std::string text;
  for (std::size_t i = 0; i < report.rows.size(); ++i) {
    out << (i == 0 ? "\n    " : ",\n    ");
    text = util::dump_json(row_json(report.rows[i]), 2);
    // The row sits two levels deep; JSON texts hold no raw line breaks.
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
      out.write(text.data() + start, static_cast<std::streamsize>(nl + 1 - start));
      out << "    ";
      start = nl + 1;
    }
    out.write(text.data() + start, static_cast<std::streamsize>(text.size() - start));
  }
  out << "\n  ]\n}";
}

std::string serialise_failure(const char* what) {
  OrderedJson fallback;
  fallback["error"] = std::string("could not serialise the report: ") + what;
  fallback["label"] = report_label;
  return util::dump_json(fallback);
}

// Quotes a field that holds a separator, a quote or a line break. A text that a
// spreadsheet would run as a formula gets a leading apostrophe first.
std::string csv_field(std::string_view text, bool is_text = true) {
  std::string field;
  if (is_text && !text.empty() &&
      (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@')) {
    field += '\'';
  }
  field += text;
  if (field.find_first_of(",\"\n\r") == std::string::npos) return field;
  std::string quoted = "\"";
  for (char c : field) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string detail_text(const std::optional<nlohmann::json>& detail) {
  std::string text;
  if (!detail) return text;
  for (const auto& [key, value] : detail->items()) {
    if (!text.empty()) text += "; ";
    text += key;
    text += '=';
    if (value.is_string()) {
      text += value.get_ref<const std::string&>();
    } else if (value.is_boolean()) {
      text += value.get<bool>() ? "true" : "false";
    } else {
      text += util::dump_json(value);
    }
  }
  return text;
}

std::string digits_of(std::string_view text) {
  std::string digits;
  for (char c : text) {
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

}  // namespace

std::optional<ReportFormat> parse_export_format(std::string_view text) {
  std::string_view name = util::trim_unicode(text);
  while (name.starts_with('.')) name.remove_prefix(1);
  const std::string lower = util::ascii_lower(name);
  if (lower == "json") return ReportFormat::json;
  if (lower == "csv") return ReportFormat::csv;
  return std::nullopt;
}

std::string_view report_format_name(ReportFormat format) {
  return format == ReportFormat::json ? "json" : "csv";
}

SignalReport build_signal_report(std::vector<Signal> signals, ReportMeta meta) {
  // Oldest first, ties by id, stably. The store hands them over newest first,
  // so the order is usually a plain reversal; otherwise positions are sorted,
  // never the records themselves.
  const auto before = [&signals](std::size_t a, std::size_t b) {
    const Signal& x = signals[a];
    const Signal& y = signals[b];
    if (x.observed_at != y.observed_at) return x.observed_at < y.observed_at;
    return x.id < y.id;
  };
  std::vector<std::size_t> order(signals.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  bool strictly_descending = true;
  for (std::size_t i = 1; i < signals.size() && strictly_descending; ++i) {
    strictly_descending = before(i, i - 1);
  }
  if (strictly_descending) {
    std::reverse(order.begin(), order.end());
  } else {
    std::stable_sort(order.begin(), order.end(), before);
  }
  SignalReport report;
  report.meta = std::move(meta);
  report.rows.reserve(signals.size());
  for (const std::size_t i : order) {
    report.rows.push_back(redact_signal_row(signals[i]));
    count_signal_kind(report.summary, signals[i].kind);
  }
  return report;
}

std::string write_report_csv(const SignalReport& report) {
  std::string csv = "# ";
  csv += report_label;
  csv += "\n# generated_at_utc=" + format_utc_ms(report.meta.generated_at) +
         ",format_version=" + std::to_string(report_format_version) +
         ",app_version=" + report.meta.app_version +
         ",retention_days=" + std::to_string(report.meta.retention_days) + "\n";
  csv +=
      "observed_at,observed_at_utc,kind,source,category,device_name,device_key,association,"
      "count,detail\n";
  for (const ReportRow& row : report.rows) {
    const std::string fields[] = {
        csv_field(std::to_string(row.observed_at), false),
        csv_field(row.observed_at_utc),
        csv_field(signal_kind_name(row.kind)),
        csv_field(row.source),
        csv_field(row.category.value_or("")),
        csv_field(row.device_name.value_or("")),
        csv_field(row.device_key.value_or("")),
        csv_field(association_name(row.association)),
        csv_field(std::to_string(row.count), false),
        csv_field(detail_text(row.detail)),
    };
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      if (i > 0) csv += ',';
      csv += fields[i];
    }
    csv += '\n';
  }
  return csv;
}

std::string write_report_json(const SignalReport& report) {
  try {
    std::ostringstream out;
    stream_report_json(out, report);
    return std::move(out).str();
  } catch (const std::exception& e) {
    return serialise_failure(e.what());
  }
}

std::string report_file_name(ReportFormat format, std::int64_t generated_at) {
  const std::string utc = format_utc_ms(generated_at);
  const std::size_t t = utc.find('T');
  const std::string_view text(utc);
  const std::string date = digits_of(text.substr(0, t));
  const std::string time =
      t == std::string::npos ? std::string() : digits_of(text.substr(t + 1, 8));
  return "ambertide-signal-report-" + date + "-" + time + "." +
         std::string(report_format_name(format));
}

std::filesystem::path report_folder(const std::filesystem::path& profile) {
  return profile / "Documents" / "Ambertide";
}

std::optional<std::filesystem::path> default_report_folder() {
  const auto profile = platform::profile_folder();
  if (!profile) return std::nullopt;
  return report_folder(*profile);
}

util::Result<std::filesystem::path> write_signal_report(const std::filesystem::path& folder,
                                                        const SignalReport& report,
                                                        ReportFormat format) {
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) {
    return util::fail("could not create " + util::path_text(folder) + ": " + created.message());
  }
  const std::filesystem::path path = folder / report_file_name(format, report.meta.generated_at);
  util::Status written;
  if (format == ReportFormat::json) {
    // Streamed: the report's text is never held whole.
    written = util::write_file_atomically(path, [&report](std::ostream& out) -> util::Status {
      try {
        stream_report_json(out, report);
      } catch (const std::exception& e) {
        return util::fail(std::string("could not serialise the report: ") + e.what());
      }
      return {};
    });
  } else {
    written = util::write_file_atomically(path, write_report_csv(report));
  }
  if (!written) {
    return util::fail("could not write " + util::path_text(path) + ": " + written.error());
  }
  return path;
}

}  // namespace ambertide::store
