/*
 * Turns raw notification bytes, window messages and interface rows into watcher events.
 * Little-endian readers build integers from bytes, guid_from_bytes builds GUIDs from them, and the
 * UTF-16 helper cuts fixed fields at their first NUL before conversion. Each decoder returns
 * nothing for input it does not report, so callers post only the events they get back.
 */
#include "platform/watcher_decode.h"

#include <algorithm>

#include "util/utf.h"

namespace ambertide::platform {

namespace {

// Lower address is the low byte: bytes 0x34, 0x12 give 0x1234. No bounds check, so callers keep at
// + 1 inside the span.
std::uint16_t read_u16(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[at]) |
                                    std::to_integer<unsigned>(bytes[at + 1]) << 8);
}

// Two 16-bit halves, lower address low: bytes 01 00 02 00 read as 0x00020001.
std::uint32_t read_u32(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(read_u16(bytes, at)) |
         static_cast<std::uint32_t>(read_u16(bytes, at + 2)) << 16;
}

}  // namespace

std::string utf16_field_to_utf8(std::u16string_view units, std::size_t max_units) {
  // Without a NUL, find gives npos and min keeps max_units, which substr clamps to the size;
  // u"eth0\0\0" with 257 keeps 4 units.
  units = units.substr(0, std::min(max_units, units.find(u'\0')));
  return util::utf16_to_utf8(units);
}

Guid guid_from_bytes(std::span<const std::byte, 16> bytes) {
  Guid guid;
  guid.data1 = read_u32(bytes, 0);
  guid.data2 = read_u16(bytes, 4);
  guid.data3 = read_u16(bytes, 6);
  // data4 keeps its eight bytes in memory order, with no byte swapping.
  for (std::size_t i = 0; i < guid.data4.size(); ++i) {
    guid.data4[i] = std::to_integer<std::uint8_t>(bytes[8 + i]);
  }
  return guid;
}

std::optional<DeviceInterface> decode_device_interface_notification(std::uint32_t action,
                                                                    std::span<const std::byte> data,
                                                                    std::int64_t at) {
  if (action != cm_notify_action_interface_arrival &&
      action != cm_notify_action_interface_removal) {
    return std::nullopt;
  }
  // Checking the head size first keeps the fixed GUID read and the link subspan inside the data.
  if (data.size() < cm_notify_event_head_bytes) return std::nullopt;
  DeviceInterface event;
  event.arrived = action == cm_notify_action_interface_arrival;
  event.at = at;
  // Bytes 8 through 23 hold the interface class GUID.
  event.interface_class = guid_from_bytes(data.subspan<8, 16>());
  const auto link_bytes = data.subspan(cm_notify_event_head_bytes);
  // Halving drops an odd trailing byte: 11 link bytes give 5 units.
  std::u16string units(link_bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(read_u16(link_bytes, 2 * i));
  // With the full size as the limit, only the first NUL ends the link, dropping any padding after
  // it.
  event.symbolic_link = utf16_field_to_utf8(units, units.size());
  return event;
}

std::optional<NotificationEvent> decode_window_message(std::uint32_t message, std::uint64_t wparam,
                                                   std::int64_t at) {
  if (message == wm_displaychange) return DisplayChanged{at};
  if (message != wm_powerbroadcast) return std::nullopt;
  if (wparam == pbt_apmsuspend) return Suspended{at};
  if (wparam == pbt_apmresumeautomatic) return Resumed{at};
  return std::nullopt;
}

std::optional<std::string_view> adapter_type(const InterfaceRow& row) {
  if (!row.hardware_interface) return std::nullopt;
  // Non-hardware interfaces are left out first, whatever their type.
  if (row.if_type == if_type_ethernet_csmacd) return "ethernet";
  if (row.if_type == if_type_ieee80211) return "wifi";
  return std::nullopt;
}

std::optional<NetworkAdapter> decode_interface_row(const InterfaceRow& row, std::int64_t at) {
  const auto type = adapter_type(row);
  if (!type) return std::nullopt;
  // up is true only for the up status; every other status counts as down.
  return NetworkAdapter{row.oper_status == if_oper_status_up, row.luid, at, std::string(*type),
                        utf16_field_to_utf8(row.alias, if_alias_max_units)};
}

std::optional<AdapterState> adapter_state(const InterfaceRow& row) {
  // The same filter as decode_interface_row, so snapshots and events cover the same adapters.
  if (!adapter_type(row)) return std::nullopt;
  return AdapterState{row.luid, row.oper_status == if_oper_status_up};
}

}  // namespace ambertide::platform
