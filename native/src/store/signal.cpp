/*
 * Maps each signal kind to its stored name, short label and sentence through one table indexed by
 * the enum value. It parses kind and association names back from stored text, filters detail
 * objects against the sorted key allow-list, and formats millisecond times as UTC text. Every
 * lookup in either direction goes through texts(), so the table's row order is what ties a name to
 * its enum value.
 */
#include "store/signal.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "util/civil_time.h"

namespace ambertide::store {

namespace {

// One row per kind; signal_sentence puts before, then the device name or the fallback, then after,
// and an empty fallback marks a kind whose sentence has no device slot.
struct KindTexts {
  std::string_view name;
  std::string_view label;
  std::string_view before;    // sentence text before the device name
  std::string_view after;     // sentence text after it; the whole sentence when there is no slot
  std::string_view fallback;  // stands for a missing device name; empty when the sentence has no slot
};

// Rows must stay in SignalKind's declaration order, because texts() indexes this array by the
// enum's numeric value and parse_signal_kind walks all_signal_kinds through it.
constexpr std::array<KindTexts, signal_kind_count> kind_texts = {{
    {"device_connected", "Connected", "", " connected", "A device"},
    {"device_disconnected", "Disconnected", "", " disconnected", "A device"},
    {"device_error", "Device problem", "", " reported a problem", "A device"},
    {"driver_error", "Driver problem", "", " driver failed", "A device"},
    {"display_connected", "Display connected", "", " connected", "A display"},
    {"display_disconnected", "Display disconnected", "", " disconnected", "A display"},
    {"display_configuration_changed", "Display changed", "", "Display configuration changed", ""},
    {"bluetooth_state_changed", "Bluetooth", "", "Bluetooth adapter state changed", ""},
    {"network_adapter_state_changed", "Network", "", "Network adapter state changed", ""},
    {"system_restart", "Restart", "", "Windows restarted", ""},
    {"system_unexpected_restart", "Unexpected restart", "", "Windows restarted unexpectedly", ""},
    {"system_suspended", "Sleep", "", "PC went to sleep", ""},
    {"system_resumed", "Wake", "", "PC woke up", ""},
    {"ruveriduz_started", "Ruveriduz started", "", "Observation started", ""},
    {"ruveriduz_stopped", "Ruveriduz stopped", "", "Observation stopped", ""},
}};

// The cast is only in range for declared enumerators; a value outside them would index past the
// table.
const KindTexts& texts(SignalKind kind) { return kind_texts[static_cast<std::size_t>(kind)]; }

// binary_search gives correct answers only while SIGNAL_DETAIL_KEYS stays sorted in byte order.
bool is_detail_key(std::string_view key) {
  return std::binary_search(SIGNAL_DETAIL_KEYS.begin(), SIGNAL_DETAIL_KEYS.end(), key);
}

// Detail texts of at most max_detail_text_bytes bytes with no backslash and no "#{" pass; the
// limit counts bytes, not characters.
bool is_safe_text(std::string_view text) {
  return text.size() <= max_detail_text_bytes && text.find('\\') == std::string_view::npos &&
         text.find("#{") == std::string_view::npos;
}

}  // namespace

std::string_view signal_kind_name(SignalKind kind) { return texts(kind).name; }

// A linear, case-sensitive scan over the kinds; "Device_Connected" or a label such as "Connected"
// gives nothing.
std::optional<SignalKind> parse_signal_kind(std::string_view name) {
  for (SignalKind kind : all_signal_kinds) {
    if (texts(kind).name == name) return kind;
  }
  return std::nullopt;
}

std::string_view signal_kind_label(SignalKind kind) { return texts(kind).label; }

// For device_connected with the name "Mouse" this gives "Mouse connected", and with no name "A
// device connected"; system_suspended ignores the name and gives "PC went to sleep".
std::string signal_sentence(SignalKind kind, const std::optional<std::string>& device_name) {
  const KindTexts& t = texts(kind);
  if (t.fallback.empty()) return std::string(t.after);
  std::string sentence(t.before);
  sentence += device_name ? std::string_view(*device_name) : t.fallback;
  sentence += t.after;
  return sentence;
}

std::string_view association_name(Association association) {
  switch (association) {
    case Association::exact: return "exact";
    case Association::model: return "model";
    case Association::none: return "none";
  }
  // Reached only for a value outside the three enumerators.
  return "none";
}

std::optional<Association> parse_association(std::string_view name) {
  if (name == "exact") return Association::exact;
  if (name == "model") return Association::model;
  if (name == "none") return Association::none;
  return std::nullopt;
}

// Kept entries are copied into a new object; {"count":3,"path":"x"} gives {"count":3}, while
// {"path":"x"} or a non-object gives nothing.
std::optional<nlohmann::json> sanitize_details(const nlohmann::json& detail) {
  if (!detail.is_object()) return std::nullopt;
  nlohmann::json kept = nlohmann::json::object();
  for (const auto& [key, value] : detail.items()) {  // nlohmann::json keeps keys in byte order
    if (keeps_detail_entry(key, value)) kept[key] = value;
  }
  if (kept.empty()) return std::nullopt;
  return kept;
}

bool keeps_detail_entry(std::string_view key, const nlohmann::json& value) {
  return is_detail_key(key) && keeps_detail_value(value);
}

// Null, arrays and objects fail here, so nested values never survive the filter.
bool keeps_detail_value(const nlohmann::json& value) {
  return value.is_boolean() || value.is_number() ||
         (value.is_string() && is_safe_text(value.get_ref<const std::string&>()));
}

std::optional<nlohmann::json> sanitize_details(const std::optional<nlohmann::json>& detail) {
  return detail ? sanitize_details(*detail) : std::nullopt;
}

std::int64_t now_ms() { return platform::system_now_ms(); }

// For ms = -1: days = 0 and in_day = -1, which the correction turns into 86399999 on day -1,
// giving 1969-12-31T23:59:59.999Z.
std::string format_utc_ms(std::int64_t ms) {
  constexpr std::int64_t day_ms = 86'400'000;
  std::int64_t days = ms / day_ms;
  std::int64_t in_day = ms % day_ms;
  if (in_day < 0) {  // floor division: times before 1970 fall on the previous day
    in_day += day_ms;
    days -= 1;
  }
  const util::CivilDate date = util::civil_from_days(days);
  const auto ms_of_day = static_cast<unsigned>(in_day);
  // Only four-digit years fit the fixed template; others fall through to snprintf, which widens or
  // signs the year.
  if (date.year >= 0 && date.year <= 9999) {
    // Written digit by digit: a report formats one of these per row, and the
    // general formatter dominated that.
    std::string text = "0000-00-00T00:00:00.000Z";
    const auto put = [&text](std::size_t at, std::size_t width, std::uint64_t value) {
      for (std::size_t i = width; i-- > 0; value /= 10) {
        text[at + i] = static_cast<char>('0' + value % 10);
      }
    };
    put(0, 4, static_cast<std::uint64_t>(date.year));
    put(5, 2, date.month);
    put(8, 2, date.day);
    put(11, 2, ms_of_day / 3'600'000);
    put(14, 2, ms_of_day / 60'000 % 60);
    put(17, 2, ms_of_day / 1000 % 60);
    put(20, 3, ms_of_day % 1000);
    return text;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02u:%02u:%02u.%03uZ",
                static_cast<long long>(date.year),
                date.month, date.day, ms_of_day / 3'600'000, ms_of_day / 60'000 % 60,
                ms_of_day / 1000 % 60, ms_of_day % 1000);
  return buffer;
}

}  // namespace ambertide::store
