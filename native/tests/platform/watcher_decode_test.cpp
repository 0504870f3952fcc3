/*
 * Tests the decoders that turn raw Windows notification payloads into typed events:
 * device-interface notification buffers into DeviceInterface values, window messages into display
 * and power events, and network interface rows into adapters and adapter states. The buffers and
 * rows are assembled by hand in the layout the decoders read, so no live notification is needed.
 * Every decoded event must carry back the `at` value it was given, and every input the decoders do
 * not recognise must give an empty result rather than an error.
 */
#include "platform/watcher_decode.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambertide::platform {
namespace {

// A fixed time passed to every decoder and expected back unchanged in each event.
constexpr std::int64_t at = 1'709'640'000'000;

// CM_NOTIFY_EVENT_DATA as the system hands it over: filter type, reserved
// word, the class GUID in memory order, then the link's UTF-16LE units.
std::vector<std::byte> notification_data(const Guid& guid, std::u16string_view link) {
  // The first eight bytes are zero because the decoder reads only the GUID and the link after
  // them.
  std::vector<std::byte> data(8, std::byte{0});
  // Appends the low `bytes` bytes of value, lowest first, so 0x1234 with 2 bytes becomes 0x34 then
  // 0x12.
  auto put = [&](std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) data.push_back(std::byte(value >> (8 * i) & 0xFF));
  };
  put(guid.data1, 4);
  put(guid.data2, 2);
  put(guid.data3, 2);
  for (std::uint8_t b : guid.data4) put(b, 1);
  // Each UTF-16 unit takes two bytes with no terminating NUL, so an empty link leaves the data at
  // exactly the head size.
  for (char16_t unit : link) put(unit, 2);
  return data;
}

// A link text that the arrival must carry back converted to UTF-8 byte for byte.
constexpr char16_t usb_link[] =
    u"\\\\?\\USB#VID_046D&PID_C52B#5&2A1F#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

TEST(DeviceInterfaceNotification, ArrivalAndRemovalCarryLinkAndClass) {
  const auto data = notification_data(bthport_device_interface_class, usb_link);
  // The same data decoded under the arrival and removal actions differs only in the `arrived`
  // flag.
  const auto arrival =
      decode_device_interface_notification(cm_notify_action_interface_arrival, data, at);
  ASSERT_TRUE(arrival);
  EXPECT_EQ(*arrival, (DeviceInterface{true, at,
                                       "\\\\?\\USB#VID_046D&PID_C52B#5&2A1F#"
                                       "{a5dcbf10-6530-11d2-901f-00c04fb951ed}",
                                       bthport_device_interface_class}));
  const auto removal =
      decode_device_interface_notification(cm_notify_action_interface_removal, data, at);
  ASSERT_TRUE(removal);
  EXPECT_FALSE(removal->arrived);
  EXPECT_EQ(removal->interface_class, bthport_device_interface_class);
}

TEST(DeviceInterfaceNotification, OtherActionsAreIgnored) {
  const auto data = notification_data(monitor_device_interface_class, usb_link);
  // Only the arrival and removal actions decode, so every other value, including ones just beside
  // them, gives nothing.
  for (std::uint32_t action : {2u, 3u, 6u, 7u, 9u, 100u}) {
    EXPECT_FALSE(decode_device_interface_notification(action, data, at)) << action;
  }
}

TEST(DeviceInterfaceNotification, LinkEdgeCases) {
  const struct {
    const char* name;
    std::u16string link;
    // Used to make the data end inside a UTF-16 unit.
    std::size_t extra_bytes_cut;  // bytes removed from the end of the data
    std::string expected;
  } cases[] = {
      {"no link text", u"", 0, ""},
      {"only a NUL", std::u16string(1, u'\0'), 0, ""},
      {"embedded NUL", std::u16string(u"AB\0CD", 5), 0, "AB"},
      {"unpaired high surrogate",
       u"A\xD800"
       u"B",
       0,
       "A\xEF\xBF\xBD"
       "B"},
      {"lone low surrogate at the end", u"A\xDC00", 0, "A\xEF\xBF\xBD"},
      {"surrogate pair", u"\xD83D\xDE00", 0, "\xF0\x9F\x98\x80"},
      {"odd byte count drops the half unit", u"ABC", 1, "AB"},
  };
  for (const auto& c : cases) {
    auto data = notification_data(monitor_device_interface_class, c.link);
    // Cutting from the end lets a case stop the data partway through a unit.
    data.resize(data.size() - c.extra_bytes_cut);
    const auto event =
        decode_device_interface_notification(cm_notify_action_interface_arrival, data, at);
    ASSERT_TRUE(event) << c.name;
    EXPECT_EQ(event->symbolic_link, c.expected) << c.name;
    EXPECT_EQ(event->interface_class, monitor_device_interface_class) << c.name;
  }
}

TEST(DeviceInterfaceNotification, DataShorterThanItsHeadIsIgnored) {
  const auto data = notification_data(monitor_device_interface_class, u"");
  // With an empty link the data is exactly the head, so dropping one byte puts it below the head.
  ASSERT_EQ(data.size(), cm_notify_event_head_bytes);
  const std::span<const std::byte> short_data(data.data(), data.size() - 1);
  EXPECT_FALSE(
      decode_device_interface_notification(cm_notify_action_interface_arrival, short_data, at));
  // An empty span is also below the head and must give nothing rather than read past the end.
  EXPECT_FALSE(decode_device_interface_notification(cm_notify_action_interface_arrival, {}, at));
}

TEST(WindowMessages, DisplayChangeSuspendAndAutomaticResumeOnly) {
  const struct {
    std::uint32_t message;
    std::uint64_t wparam;
    std::optional<NotificationEvent> expected;
  } cases[] = {
      {wm_displaychange, 32, DisplayChanged{at}},
      {wm_powerbroadcast, 4, Suspended{at}},      // PBT_APMSUSPEND
      {wm_powerbroadcast, 18, Resumed{at}},       // PBT_APMRESUMEAUTOMATIC
      {wm_powerbroadcast, 7, std::nullopt},       // PBT_APMRESUMESUSPEND alone
      {wm_powerbroadcast, 10, std::nullopt},      // PBT_APMPOWERSTATUSCHANGE
      {wm_powerbroadcast, 0x8013, std::nullopt},  // PBT_POWERSETTINGCHANGE
      {0x0010, 4, std::nullopt},                  // WM_CLOSE
      {0x0219, 0x8000, std::nullopt},             // WM_DEVICECHANGE
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_window_message(c.message, c.wparam, at), c.expected)
        << c.message << " " << c.wparam;
  }
}

// Builds a hardware-flag, type and status row with a fixed luid that every decoded adapter and
// state must carry through unchanged.
InterfaceRow row(std::uint32_t type, bool hardware, std::uint32_t oper_status,
                 std::u16string alias = u"Ethernet 2") {
  // Pads the alias with NULs to the full field length, as in a fixed-size field; an alias longer
  // than the field is cut here.
  alias.resize(if_alias_max_units, u'\0');
  return {0x0006'0000'0100'0000ull, type, hardware, oper_status, alias};
}

TEST(InterfaceRows, HardwareEthernetAndWifiOnly) {
  const struct {
    const char* name;
    InterfaceRow row;
    std::optional<NetworkAdapter> expected;
  } cases[] = {
      {"ethernet up", row(6, true, 1),
       NetworkAdapter{true, 0x0006'0000'0100'0000ull, at, "ethernet", "Ethernet 2"}},
      {"wifi down", row(71, true, 2, u"Wi-Fi"),
       NetworkAdapter{false, 0x0006'0000'0100'0000ull, at, "wifi", "Wi-Fi"}},
      {"wifi dormant is not up", row(71, true, 5, u"Wi-Fi"),
       NetworkAdapter{false, 0x0006'0000'0100'0000ull, at, "wifi", "Wi-Fi"}},
      {"virtual ethernet", row(6, false, 1), std::nullopt},
      {"loopback", row(24, true, 1), std::nullopt},
      {"tunnel", row(131, true, 1), std::nullopt},
      {"ppp", row(23, true, 1), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_interface_row(c.row, at), c.expected) << c.name;
    // adapter_state must accept exactly the rows decode_interface_row accepts, and report the same
    // luid and up flag.
    const auto state = adapter_state(c.row);
    EXPECT_EQ(state.has_value(), c.expected.has_value()) << c.name;
    if (state) {
      EXPECT_EQ(*state, (platform::AdapterState{c.row.luid, c.expected->up})) << c.name;
    }
  }
}

TEST(InterfaceRows, AliasIsCutAtItsNulOrItsFullLength) {
  InterfaceRow full = row(6, true, 1, std::u16string(if_alias_max_units + 3, u'x'));
  // row() cut the alias to the field length, so it is set again here to hold more units than the
  // field.
  full.alias.assign(if_alias_max_units + 3, u'x');  // longer than the field: only 257 count
  EXPECT_EQ(decode_interface_row(full, at)->adapter_name, std::string(if_alias_max_units, 'x'));
  // A lone low surrogate in the alias becomes U+FFFD, as in the links.
  const InterfaceRow broken = row(6, true, 1, u"Eth\xDC01");
  EXPECT_EQ(decode_interface_row(broken, at)->adapter_name, "Eth\xEF\xBF\xBD");
}

}  // namespace
}  // namespace ambertide::platform
