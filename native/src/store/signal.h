// The signal model: one factual observation about the computer, its kinds,
// associations, sources and the allow-list of detail keys.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ambertide::store {

enum class SignalKind : std::uint8_t {
  device_connected,
  device_disconnected,
  device_error,
  driver_error,
  display_connected,
  display_disconnected,
  display_configuration_changed,
  bluetooth_state_changed,
  network_adapter_state_changed,
  system_restart,
  system_unexpected_restart,
  system_suspended,
  system_resumed,
  ruveriduz_started,
  ruveriduz_stopped,
};

inline constexpr std::size_t signal_kind_count = 15;
inline constexpr std::array<SignalKind, signal_kind_count> all_signal_kinds = {
    SignalKind::device_connected,        SignalKind::device_disconnected,
    SignalKind::device_error,            SignalKind::driver_error,
    SignalKind::display_connected,       SignalKind::display_disconnected,
    SignalKind::display_configuration_changed, SignalKind::bluetooth_state_changed,
    SignalKind::network_adapter_state_changed, SignalKind::system_restart,
    SignalKind::system_unexpected_restart, SignalKind::system_suspended,
    SignalKind::system_resumed,          SignalKind::ruveriduz_started,
    SignalKind::ruveriduz_stopped,
};

enum class Association : std::uint8_t { exact, model, none };

// Sources: the fixed producer texts.
namespace source {
inline constexpr char pnp[] = "pnp";
inline constexpr char device_status[] = "device_status";
inline constexpr char display[] = "display";
inline constexpr char bluetooth[] = "bluetooth";
inline constexpr char network[] = "network";
inline constexpr char power[] = "power";
inline constexpr char ruveriduz[] = "ruveriduz";
}  // namespace source

struct Signal {
  std::optional<std::int64_t> id;
  std::int64_t observed_at = 0;
  SignalKind kind = SignalKind::device_connected;
  std::string source;
  std::optional<std::string> device_key;
  std::optional<std::string> device_name;
  std::optional<std::string> category;
  Association association = Association::none;
  std::optional<nlohmann::json> detail;  // an object with at least one entry, or absent

  bool operator==(const Signal&) const = default;
};

// The closed list of detail keys, in byte order.
inline constexpr std::array<std::string_view, 23> SIGNAL_DETAIL_KEYS = {
    "adapter", "adapter_type", "after_resume", "available", "candidates", "connector",
    "count", "displays", "event_id", "from", "height", "interface", "kind",
    "previous_height", "previous_refresh_hz", "previous_width", "problem", "problem_code",
    "reason", "refresh_hz", "to", "up", "width",
};

inline constexpr std::size_t max_detail_text_bytes = 120;

std::string_view signal_kind_name(SignalKind kind);
std::optional<SignalKind> parse_signal_kind(std::string_view name);
std::string_view signal_kind_label(SignalKind kind);
std::string signal_sentence(SignalKind kind, const std::optional<std::string>& device_name);

std::string_view association_name(Association association);
// Exact match of "exact", "model" or "none"; anything else is invalid (nothing).
std::optional<Association> parse_association(std::string_view name);

// Keeps the allowed keys whose values are booleans, numbers or short safe texts.
std::optional<nlohmann::json> sanitize_details(const nlohmann::json& detail);
// Whether sanitize_details keeps this entry of an object.
bool keeps_detail_entry(std::string_view key, const nlohmann::json& value);
// The value half of that test, for a key known to be allowed.
bool keeps_detail_value(const nlohmann::json& value);
std::optional<nlohmann::json> sanitize_details(const std::optional<nlohmann::json>& detail);

// The current Unix time in milliseconds, 0 before 1970.
std::int64_t now_ms();

// RFC 3339 UTC text with milliseconds: 1970-01-01T00:00:00.000Z.
std::string format_utc_ms(std::int64_t ms);

}  // namespace ambertide::store
