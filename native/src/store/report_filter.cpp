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
  // The first separator is looked at before any digit: most positions fail there.
  if (text.size() - pos < 36 || text[pos + 8] != '-') return false;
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
  if (text.size() - pos < 17 || (text[pos + 2] != ':' && text[pos + 2] != '-')) return false;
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

// A backslash, "#{", "@", "<Event" or "</": fragments of paths, templates,
// addresses and markup. One pass rather than a search for each.
bool has_marker(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\\':
      case '@':
        return true;
      case '#':
        if (text.substr(i + 1).starts_with('{')) return true;
        break;
      case '<':
        if (text.substr(i + 1).starts_with('/') || text.substr(i + 1).starts_with("Event")) {
          return true;
        }
        break;
      default:
        break;
    }
  }
  return false;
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
std::string report_device_key(std::string&& key) {
  constexpr std::string_view monitor = "MONITOR\\";
  const std::string_view view = key;
  if (view.starts_with(monitor) && !contains(view.substr(monitor.size()), "\\")) {
    key[monitor.size() - 1] = '/';
  }
  return std::move(key);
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

// The trimmed text when the filter lets it through.
std::optional<std::string_view> passing_text(std::string_view text) {
  const bool ascii = is_ascii(text);
  const std::string_view trimmed = ascii ? trim_ascii(text) : util::trim_unicode(text);
  const std::size_t chars = ascii ? trimmed.size() : util::count_code_points(trimmed);
  if (trimmed.empty() || chars > max_text_chars) return std::nullopt;
  if (has_marker(trimmed) || has_long_hex_run(trimmed) || has_identifier_shape(trimmed)) {
    return std::nullopt;
  }
  return trimmed;
}

// As sanitize_detail_text, keeping the text's own storage when nothing is trimmed.
std::optional<std::string> sanitize_owned_text(std::string&& text) {
  const auto kept = passing_text(text);
  if (!kept) return std::nullopt;
  if (kept->size() == text.size()) return std::move(text);
  return std::string(*kept);
}

std::optional<std::string> filtered(std::optional<std::string>&& text) {
  return text ? sanitize_owned_text(std::move(*text)) : std::nullopt;
}

}  // namespace

std::optional<std::string> sanitize_detail_text(std::string_view text) {
  const auto kept = passing_text(text);
  if (!kept) return std::nullopt;
  return std::string(*kept);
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
      auto text = sanitize_owned_text(std::move(it->get_ref<std::string&>()));
      keep = text.has_value();
      if (keep) *it = std::move(*text);
    }
    it = keep ? std::next(it) : detail.erase(it);
  }
  if (!detail.empty()) row.detail = std::move(detail);
}

// Everything but the detail, from a signal of the row's own: texts that pass
// whole move into the row.
void redact_fields(Signal&& signal, ReportRow& row) {
  row.observed_at = signal.observed_at;
  row.observed_at_utc = format_utc_ms(signal.observed_at);
  row.kind = signal.kind;
  row.association = signal.association;
  row.source = sanitize_owned_text(std::move(signal.source)).value_or("redacted");
  row.category = filtered(std::move(signal.category));
  row.device_name = filtered(std::move(signal.device_name));
  if (signal.device_key) {
    row.device_key = sanitize_owned_text(report_device_key(std::move(*signal.device_key)));
  }
}

}  // namespace

ReportRow redact_signal_row(const Signal& signal) {
  return redact_signal_row(Signal(signal));
}

ReportRow redact_signal_row(Signal&& signal) {
  ReportRow row;
  if (signal.detail && signal.detail->is_object()) redact_detail(*signal.detail, row);
  redact_fields(std::move(signal), row);
  return row;
}

}  // namespace ambertide::store
