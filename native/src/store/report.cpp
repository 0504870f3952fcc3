#include "store/report.h"

#include <algorithm>
#include <exception>
#include <ostream>
#include <sstream>
#include <system_error>

#include "platform/atomic_write.h"
#include "platform/folders.h"
#include "platform/replacement_file.h"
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

// The dumped row, indented to sit two levels deep (JSON texts hold no raw line breaks).
void append_row_by_tree(std::string& out, const ReportRow& row) {
  const std::string text = util::dump_json(row_json(row), 2);
  std::size_t start = 0;
  for (std::size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start)) {
    out.append(text, start, nl + 1 - start);
    out += "    ";
    start = nl + 1;
  }
  out.append(text, start);
}

// A JSON string as the dump writes it. Plain printable ASCII needs no escape;
// anything else goes through the library so escapes and replacements match.
void append_json_string(std::string& out, std::string_view text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
  });
  if (!plain) {
    out += util::dump_json(OrderedJson(std::string(text)));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void append_json_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_json_string(out, *text);
  } else {
    out += "null";
  }
}

// A detail value that is not a text, as the compact dump writes it; integers
// skip the library's serializer, which is costly to set up for one number.
void append_json_scalar(std::string& out, const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    out += std::to_string(value.get<std::uint64_t>());
  } else if (value.is_number_integer()) {
    out += std::to_string(value.get<std::int64_t>());
  } else if (value.is_boolean()) {
    out += value.get<bool>() ? "true" : "false";
  } else {
    out += util::dump_json(value);
  }
}

// Whether every detail value is a scalar, which the direct writer handles.
bool has_flat_detail(const ReportRow& row) {
  if (!row.detail) return true;
  if (!row.detail->is_object() || row.detail->empty()) return false;
  return std::all_of(row.detail->begin(), row.detail->end(), [](const nlohmann::json& value) {
    return value.is_string() || value.is_boolean() || value.is_number() || value.is_null();
  });
}

// The row as dumping row_json at two levels deep would write it, without
// building that tree first; a detail that is not flat takes the tree's way.
void append_row(std::string& out, const ReportRow& row) {
  if (!has_flat_detail(row)) {
    append_row_by_tree(out, row);
    return;
  }
  constexpr std::string_view field = ",\n      \"";
  out += "{\n      \"observed_at\": ";
  out += std::to_string(row.observed_at);
  out.append(field).append("observed_at_utc\": ");
  append_json_string(out, row.observed_at_utc);
  out.append(field).append("kind\": ");
  append_json_string(out, signal_kind_name(row.kind));
  out.append(field).append("source\": ");
  append_json_string(out, row.source);
  out.append(field).append("category\": ");
  append_json_optional(out, row.category);
  out.append(field).append("device_name\": ");
  append_json_optional(out, row.device_name);
  out.append(field).append("device_key\": ");
  append_json_optional(out, row.device_key);
  out.append(field).append("association\": ");
  append_json_string(out, association_name(row.association));
  out.append(field).append("count\": ");
  out += std::to_string(row.count);
  out.append(field).append("detail\": ");
  if (!row.detail) {
    out += "null";
  } else {
    bool first = true;
    for (const auto& [key, value] : row.detail->items()) {
      out += first ? "{\n        " : ",\n        ";
      first = false;
      append_json_string(out, key);
      out += ": ";
      if (value.is_string()) {
        append_json_string(out, value.get_ref<const std::string&>());
      } else {
        append_json_scalar(out, value);
      }
    }
    out += "\n      }";
  }
  out += "\n    }";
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
  // Rows gather in a buffer of bounded size that is written out as it fills.
  constexpr std::size_t flush_at = 64 * 1024;
  std::string chunk;
  chunk.reserve(flush_at + 4096);
  for (std::size_t i = 0; i < report.rows.size(); ++i) {
    chunk += i == 0 ? "\n    " : ",\n    ";
    append_row(chunk, report.rows[i]);
    if (chunk.size() >= flush_at) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      chunk.clear();
    }
  }
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  out << "\n  ]\n}";
}

std::string serialise_failure(const char* what) {
  OrderedJson fallback;
  fallback["error"] = std::string("could not serialise the report: ") + what;
  fallback["label"] = report_label;
  return util::dump_json(fallback);
}

// Appends the field, quoted when it holds a separator, a quote or a line break.
// A text that a spreadsheet would run as a formula gets a leading apostrophe
// first. Written straight into the report: one row's fields are never copied.
void append_csv_field(std::string& out, std::string_view text, bool is_text = true) {
  const bool formula = is_text && !text.empty() &&
                       (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@');
  // One pass over the field rather than one search per special character.
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return c == ',' || c == '"' || c == '\n' || c == '\r';
  });
  if (plain) {
    if (formula) out += '\'';
    out += text;
    return;
  }
  out += '"';
  if (formula) out += '\'';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The detail as key=value pairs, into `text` (cleared first) so one buffer serves every row.
void detail_text(const std::optional<nlohmann::json>& detail, std::string& text) {
  text.clear();
  if (!detail) return;
  for (const auto& [key, value] : detail->items()) {
    if (!text.empty()) text += "; ";
    text += key;
    text += '=';
    if (value.is_string()) {
      text += value.get_ref<const std::string&>();
    } else {
      append_json_scalar(text, value);
    }
  }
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
    count_signal_kind(report.summary, signals[i].kind);
    report.rows.push_back(redact_signal_row(std::move(signals[i])));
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
  csv.reserve(csv.size() + report.rows.size() * 160);
  std::string detail;
  const auto optional_text = [](const std::optional<std::string>& text) {
    return text ? std::string_view(*text) : std::string_view();
  };
  for (const ReportRow& row : report.rows) {
    append_csv_field(csv, std::to_string(row.observed_at), false);
    csv += ',';
    append_csv_field(csv, row.observed_at_utc);
    csv += ',';
    append_csv_field(csv, signal_kind_name(row.kind));
    csv += ',';
    append_csv_field(csv, row.source);
    csv += ',';
    append_csv_field(csv, optional_text(row.category));
    csv += ',';
    append_csv_field(csv, optional_text(row.device_name));
    csv += ',';
    append_csv_field(csv, optional_text(row.device_key));
    csv += ',';
    append_csv_field(csv, association_name(row.association));
    csv += ',';
    append_csv_field(csv, std::to_string(row.count), false);
    csv += ',';
    detail_text(row.detail, detail);
    append_csv_field(csv, detail);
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

bool is_report_file_name(std::string_view name) {
  constexpr std::string_view prefix = "ambertide-signal-report-";
  const auto digits = [](std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
  };
  // The prefix, YYYYMMDD, "-", HHMMSS, "." and the format's name.
  if (!name.starts_with(prefix)) return false;
  name.remove_prefix(prefix.size());
  if (name.size() < 16 || !digits(name.substr(0, 8)) || name[8] != '-' ||
      !digits(name.substr(9, 6)) || name[15] != '.') {
    return false;
  }
  const std::string_view extension = name.substr(16);
  return extension == report_format_name(ReportFormat::json) ||
         extension == report_format_name(ReportFormat::csv);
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
  platform::remove_replacement_leftovers(folder, is_report_file_name);
  const std::filesystem::path path = folder / report_file_name(format, report.meta.generated_at);
  util::Status written;
  if (format == ReportFormat::json) {
    // Streamed: the report's text is never held whole.
    written = platform::write_file_atomically(path, [&report](std::ostream& out) -> util::Status {
      try {
        stream_report_json(out, report);
      } catch (const std::exception& e) {
        return util::fail(std::string("could not serialise the report: ") + e.what());
      }
      return {};
    });
  } else {
    written = platform::write_file_atomically(path, write_report_csv(report));
  }
  if (!written) {
    return util::fail("could not write " + util::path_text(path) + ": " + written.error());
  }
  return path;
}

}  // namespace ambertide::store
