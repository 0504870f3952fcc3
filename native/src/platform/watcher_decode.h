// Decoding of what the watchers' system callbacks receive into observer
// events: configuration-manager notification data, window messages and
// network interface rows. Kept free of OS headers so every case is testable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/notification_event.h"
#include "platform/watchers.h"

namespace ambertide::platform {

// CM_NOTIFY_ACTION values that the device watcher reports.
inline constexpr std::uint32_t cm_notify_action_interface_arrival = 0;
inline constexpr std::uint32_t cm_notify_action_interface_removal = 1;
// CM_NOTIFY_EVENT_DATA: filter type, reserved word, interface class GUID, then the link.
inline constexpr std::size_t cm_notify_event_head_bytes = 24;

// Window messages and power events of the observation window.
inline constexpr std::uint32_t wm_displaychange = 0x007E;
inline constexpr std::uint32_t wm_powerbroadcast = 0x0218;
inline constexpr std::uint64_t pbt_apmsuspend = 4;
inline constexpr std::uint64_t pbt_apmresumeautomatic = 18;

// Interface types and states of MIB_IF_ROW2.
inline constexpr std::uint32_t if_type_ethernet_csmacd = 6;
inline constexpr std::uint32_t if_type_ieee80211 = 71;
inline constexpr std::uint32_t if_oper_status_up = 1;
inline constexpr std::size_t if_alias_max_units = 257;

// The fields of one interface row that the watcher looks at.
struct InterfaceRow {
  std::uint64_t luid = 0;
  std::uint32_t if_type = 0;
  bool hardware_interface = false;
  std::uint32_t oper_status = 0;
  std::u16string alias;  // raw units, possibly NUL-padded
};

// UTF-16 units up to `max_units` and the first NUL, invalid units replaced.
std::string utf16_field_to_utf8(std::u16string_view units, std::size_t max_units);

// A GUID from its 16 bytes in memory order (little-endian first three fields).
Guid guid_from_bytes(std::span<const std::byte, 16> bytes);

// An interface arrival or removal; nothing for other actions and for data
// shorter than its head. The link is cut at its first NUL.
std::optional<DeviceInterface> decode_device_interface_notification(std::uint32_t action,
                                                                    std::span<const std::byte> data,
                                                                    std::int64_t at);

// DisplayChanged, Suspended (power event 4) or Resumed (automatic resume,
// 18); nothing for every other message or power event.
std::optional<NotificationEvent> decode_window_message(std::uint32_t message, std::uint64_t wparam,
                                                   std::int64_t at);

// "ethernet" or "wifi" for a hardware interface of those types; else nothing.
std::optional<std::string_view> adapter_type(const InterfaceRow& row);
std::optional<NetworkAdapter> decode_interface_row(const InterfaceRow& row, std::int64_t at);
std::optional<AdapterState> adapter_state(const InterfaceRow& row);

}  // namespace ambertide::platform
