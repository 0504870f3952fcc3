// The report's privacy filter: free texts that have the shape of an identifier
// or of a system fragment never leave the computer in a report.
#include <algorithm>
#include <array>
#include <limits>

#include "store/report.h"
#include "util/utf.h"

namespace ambertide::store {

namespace {

constexpr std::size_t max_text_chars = 120;
constexpr std::size_t long_hex_run = 32;

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// `n` hexadecimal digits start at `pos`.
bool hex_at(std::string_view text, std::size_t pos, std::size_t n) {
  if (pos > text.size() || text.size() - pos < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!is_hex(text[pos + i])) return false;
  }
  return true;
}

bool has_long_hex_run(std::string_view text) {
  std::size_t run = 0;
  for (char c : text) {
    run = is_hex(c) ? run + 1 : 0;
    if (run >= long_hex_run) return true;
  }
  return false;
}

// "DEV_" in any case followed by 12 hexadecimal digits (a device-instance fragment).
bool device_fragment_at(std::string_view text, std::size_t pos) {
  if (text.size() - pos < 4) return false;
  // Compared in place: this runs at every position of every text of a report.
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return upper(text[pos]) == 'D' && upper(text[pos + 1]) == 'E' && upper(text[pos + 2]) == 'V' &&
         text[pos + 3] == '_' && hex_at(text, pos + 4, 12);
}

bool guid_at(std::string_view text, std::size_t pos) {
  constexpr std::array<std::size_t, 5> groups = {8, 4, 4, 4, 12};
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (g > 0) {
      if (pos >= text.size() || text[pos] != '-') return false;
      ++pos;
    }
    if (!hex_at(text, pos, groups[g])) return false;
    pos += groups[g];
  }
  return true;
}

// Six pairs of hexadecimal digits, each separated by ":" or "-" (mixed is fine).
bool mac_at(std::string_view text, std::size_t pos) {
  for (int pair = 0; pair < 6; ++pair) {
    if (pair > 0) {
      if (pos >= text.size() || (text[pos] != ':' && text[pos] != '-')) return false;
      ++pos;
    }
    if (!hex_at(text, pos, 2)) return false;
    pos += 2;
  }
  return true;
}

bool has_identifier_shape(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size(); ++pos) {
    // Every shape starts with a hexadecimal digit ("D" of "DEV_" is one).
    if (!is_hex(text[pos])) continue;
    if (device_fragment_at(text, pos) || guid_at(text, pos) || mac_at(text, pos)) return true;
  }
  return false;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A non-negative integer count, capped to 32 bits; anything else stands for one.
std::uint32_t row_count(const nlohmann::json& value) {
  if (!value.is_number_integer()) return 1;
  if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) return 1;
  const auto n = value.get<std::uint64_t>();
  if (n == 0) return 1;
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// A stored monitor key reads MONITOR/ in reports, so it never looks like a path.
std::string report_device_key(std::string_view key) {
  constexpr std::string_view monitor = "MONITOR\\";
  if (key.starts_with(monitor) && !contains(key.substr(monitor.size()), "\\")) {
    return "MONITOR/" + std::string(key.substr(monitor.size()));
  }
  return std::string(key);
}

std::optional<std::string> filtered(const std::optional<std::string>& text) {
  return text ? sanitize_detail_text(*text) : std::nullopt;
}

// Plain ASCII, the usual text, trims and counts without decoding: its only
// white space is these six, and each byte is one code point.
bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_ascii_space(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> sanitize_detail_text(std::string_view text) {
  const bool ascii = is_ascii(text);
  const std::string_view trimmed = ascii ? trim_ascii(text) : util::trim_unicode(text);
  const std::size_t chars = ascii ? trimmed.size() : util::count_code_points(trimmed);
  if (trimmed.empty() || chars > max_text_chars) return std::nullopt;
  for (std::string_view marker : {"\\", "#{", "@", "<Event", "</"}) {
    if (contains(trimmed, marker)) return std::nullopt;
  }
  if (has_long_hex_run(trimmed) || has_identifier_shape(trimmed)) return std::nullopt;
  return std::string(trimmed);
}

namespace {

// The detail filter applied in place to an object of the row's own: entries
// that stay are neither copied nor re-inserted.
void redact_detail(nlohmann::json& detail, ReportRow& row) {
  for (auto it = detail.begin(); it != detail.end();) {
    bool keep = keeps_detail_entry(it.key(), *it);
    if (keep && it.key() == "count") {
      row.count = row_count(*it);
      keep = false;
    } else if (keep && it->is_string()) {
      auto text = sanitize_detail_text(it->get_ref<const std::string&>());
      keep = text.has_value();
      if (keep) *it = std::move(*text);
    }
    it = keep ? std::next(it) : detail.erase(it);
  }
  if (!detail.empty()) row.detail = std::move(detail);
}

// Everything but the detail.
void redact_fields(const Signal& signal, ReportRow& row) {
  row.observed_at = signal.observed_at;
  row.observed_at_utc = format_utc_ms(signal.observed_at);
  row.kind = signal.kind;
  row.association = signal.association;
  row.source = sanitize_detail_text(signal.source).value_or("redacted");
  row.category = filtered(signal.category);
  row.device_name = filtered(signal.device_name);
  if (signal.device_key)
    row.device_key = sanitize_detail_text(report_device_key(*signal.device_key));
}

}  // namespace

ReportRow redact_signal_row(const Signal& signal) {
  ReportRow row;
  if (signal.detail && signal.detail->is_object()) {
    nlohmann::json detail = *signal.detail;
    redact_detail(detail, row);
  }
  redact_fields(signal, row);
  return row;
}

ReportRow redact_signal_row(Signal&& signal) {
  ReportRow row;
  if (signal.detail && signal.detail->is_object()) redact_detail(*signal.detail, row);
  redact_fields(signal, row);
  return row;
}

}  // namespace ambertide::store
