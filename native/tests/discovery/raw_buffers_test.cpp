/*
 * Checks the helpers that turn raw platform property buffers into text and numbers, and the two
 * enumerations built on them, using a fake device tree. Bytes are read as little-endian UTF-16
 * pairs, cut at the first NUL and converted to UTF-8. A RawBuffer carries both its bytes and the
 * count the platform reported, and only the overlap of the two is read. enumerate_present_devices
 * and enumerate_monitors turn fake nodes into records, and they prefix a platform error with the
 * name of the failing call.
 */
#include "discovery/raw_buffers.h"

#include <gtest/gtest.h>

#include "discovery/monitors.h"
#include "discovery/present_devices.h"
#include "fake_platform.h"

namespace ambertide::discovery {
namespace {

using namespace std::string_view_literals;
using platform::DeviceProperty;
using platform::RawBuffer;
using platform::RawProperty;
using test::FakeNode;
using test::text_property;
using test::whole;

// Each pair is low byte first, so 0x3D,0xD8 becomes 0xD83D. The NUL pair is kept because
// utf16_from_byte_pairs does not stop at NUL, and the final 0x7F has no partner byte.
TEST(Utf16Buffers, BytePairsAndNul) {
  const std::vector<std::uint8_t> bytes = {'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0, 'B', 0, 0x7F};
  EXPECT_EQ(utf16_from_byte_pairs(bytes),
            (std::u16string{u'A', 0xD83D, 0xDE00, 0, u'B'}));  // odd byte dropped
  EXPECT_EQ(utf16_until_nul(u"AB\0CD"sv), u"AB");
  EXPECT_EQ(utf16_until_nul(u"ABC"), u"ABC");  // no NUL: all of it
  // The second argument caps the UTF-16 units read. The surrogate pair becomes a single four-byte
  // UTF-8 sequence, and everything after the NUL, here "x", is dropped.
  EXPECT_EQ(text_until_nul(u"\xD83D\xDE00!\0x"sv, 512), "\xF0\x9F\x98\x80!");
  EXPECT_EQ(text_until_nul(u"AB\xD800"
                           u"C"sv,
                           512),
            "AB\xEF\xBF\xBD"
            "C");  // unpaired surrogate replaced
  // With a cap of 3 only the first three units are kept, even when no NUL is present.
  EXPECT_EQ(text_until_nul(u"ABCDEF", 3), "ABC");
}

// filled_bytes yields the smaller of the reported count and the bytes held. A count of 10 over
// three bytes gives all three, a count of 2 gives two, and an empty buffer gives none whatever its
// count.
TEST(Utf16Buffers, FilledBytesStayInsideTheBuffer) {
  const RawBuffer larger_count{{1, 2, 3}, 10};
  const RawBuffer smaller_count{{1, 2, 3}, 2};
  EXPECT_EQ(std::vector<std::uint8_t>(filled_bytes(larger_count).begin(),
                                      filled_bytes(larger_count).end()),
            (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(filled_bytes(smaller_count).size(), 2u);
  EXPECT_EQ(filled_bytes(RawBuffer{{}, 4}).size(), 0u);
}

// Wraps one property under the friendly-name key in a single-node fake set and reads it back at
// index 0, so each case exercises only the decoding.
std::optional<std::string> read_property(RawProperty property) {
  test::FakeDeviceSet set(
      {FakeNode{u"X", {{DeviceProperty::friendly_name, std::move(property)}}, std::nullopt}});
  return read_string_property(set, 0, DeviceProperty::friendly_name);
}

TEST(ReadStringProperty, DecodesWhatWasFilled) {
  EXPECT_EQ(read_property(text_property(u"Logitech BRIO")), "Logitech BRIO");
  // Surrounding spaces are kept as read; no trimming is applied to a non-blank value.
  EXPECT_EQ(read_property(text_property(u"  kept as read ")), "  kept as read ");
  // An empty value and a value of only whitespace, including the non-ASCII U+3000, both come back
  // as nullopt rather than as an empty string.
  EXPECT_EQ(read_property(text_property(u"")), std::nullopt);
  EXPECT_EQ(read_property(text_property(u" \t\u3000")), std::nullopt);  // blank
  // No NUL at all: every unit counts.
  EXPECT_EQ(read_property(RawProperty{0x12, whole({'N', 0, 'o', 0})}), "No");
  // A trailing odd byte is dropped.
  EXPECT_EQ(read_property(RawProperty{0x12, whole({'O', 0, 'd', 0, 'd'})}), "Od");
  // The value shrank between the two calls: only the reported bytes count.
  EXPECT_EQ(read_property(RawProperty{0x12, RawBuffer{{'A', 0, 'B', 0, 'C', 0}, 4}}), "AB");
  // A reported count beyond the buffer reads the buffer only.
  EXPECT_EQ(read_property(RawProperty{0x12, RawBuffer{{'A', 0, 'B', 0}, 4096}}), "AB");
  // The type is not checked.
  EXPECT_EQ(read_property(RawProperty{0x2012, whole({'M', 0, 0, 0, 'N', 0, 0, 0, 0, 0})}), "M");
}

// Node 0 has an embedded NUL and is cut there. Node 1 is 600 units long and is cut to the 512-unit
// cap. Node 2 has no readable id and gives nullopt.
TEST(ReadInstanceId, UpToTheFirstNulWithin512Units) {
  std::u16string full(600, u'A');
  test::FakeDeviceSet set({FakeNode{std::u16string(u"USB\\VID_046D\0junk"sv), {}, {}},
                           FakeNode{full, {}, {}}, FakeNode{std::nullopt, {}, {}}});
  EXPECT_EQ(read_instance_id(set, 0), "USB\\VID_046D");
  EXPECT_EQ(read_instance_id(set, 1), std::string(512, 'A'));
  EXPECT_EQ(read_instance_id(set, 2), std::nullopt);
}

// The code is four little-endian bytes, so {1,2,3,4} gives 0x04030201. A string type, a two-byte
// buffer, or four bytes held with only two reported all give nullopt.
TEST(ReadProblemCode, NeedsFourBytesOfTypeUint32) {
  const auto code = [](RawProperty property) {
    test::FakeDeviceSet set(
        {FakeNode{u"X", {{DeviceProperty::problem_code, std::move(property)}}, std::nullopt}});
    return read_problem_code(set, 0);
  };
  EXPECT_EQ(code(RawProperty{platform::property_type_uint32, whole({28, 0, 0, 0})}), 28u);
  EXPECT_EQ(code(RawProperty{platform::property_type_uint32, whole({1, 2, 3, 4})}), 0x04030201u);
  EXPECT_EQ(code(RawProperty{platform::property_type_string, whole({28, 0, 0, 0})}), std::nullopt);
  EXPECT_EQ(code(RawProperty{platform::property_type_uint32, whole({28, 0})}), std::nullopt);
  EXPECT_EQ(code(RawProperty{platform::property_type_uint32, RawBuffer{{28, 0, 0, 0}, 2}}),
            std::nullopt);
}

// Only nodes whose id yields a VID_ and PID_ pair survive, in enumeration order. The PCI node, the
// unreadable node and the BTHENUM node, whose id lacks the VID_ form, are dropped. Properties not
// present on a node become nullopt in its record.
TEST(EnumeratePresentDevices, KeepsNodesWithBothIdsInOrder) {
  test::FakeDeviceTree tree;
  tree.nodes = std::vector<FakeNode>{
      {u"PCI\\VEN_8086&DEV_A0ED\\3&1", {{DeviceProperty::class_name, text_property(u"USB")}}, {}},
      {u"USB\\VID_046D&PID_C52B\\5&2A&0&1",
       {{DeviceProperty::class_name, text_property(u"USB")},
        {DeviceProperty::bus_reported_desc, text_property(u"USB Receiver")},
        {DeviceProperty::friendly_name, text_property(u"   ")}},
       {}},
      {std::nullopt, {}, {}},  // the id cannot be read
      {u"BTHENUM\\{0000110B}_VID&0001004C_PID&200E\\7&2A", {}, {}},
      {u"HID\\VID_046D&PID_C52B&MI_00\\7&1B&0&0000",
       {{DeviceProperty::friendly_name, text_property(u"Keys")}},
       {}},
  };
  const auto devices = enumerate_present_devices(tree);
  ASSERT_TRUE(devices);
  // The receiver's blank friendly name comes back as nullopt, just as read_string_property returns
  // for blank values.
  EXPECT_EQ(*devices,
            (std::vector<PresentDevice>{{"USB\\VID_046D&PID_C52B\\5&2A&0&1", "046D", "C52B", "USB",
                                         "USB Receiver", std::nullopt},
                                        {"HID\\VID_046D&PID_C52B&MI_00\\7&1B&0&0000", "046D",
                                         "C52B", std::nullopt, std::nullopt, "Keys"}}));

  // A failing device query fails the whole enumeration, and the platform message is prefixed with
  // the call's name.
  tree.nodes = util::fail("Access is denied. (os error 5)");
  EXPECT_EQ(enumerate_present_devices(tree).error(),
            "SetupDiGetClassDevs failed: Access is denied. (os error 5)");
}

TEST(EnumerateMonitors, HardwareIdNameAndEdid) {
  std::vector<std::uint8_t> list_bytes;
  // Builds a hardware-id multi-string: each unit, all ASCII here, becomes a little-endian byte
  // pair. Entries are NUL-separated and the list ends with a double NUL.
  for (const char16_t unit : std::u16string(u"MONITOR\\DEL41A8\0MONITOR\\OTHER\0\0"sv)) {
    list_bytes.insert(list_bytes.end(), {static_cast<std::uint8_t>(unit), 0});
  }
  test::FakeDeviceTree tree;
  tree.monitors = std::vector<FakeNode>{
      {u"DISPLAY\\DEL41A8\\5&1",
       {{DeviceProperty::hardware_ids,
         RawProperty{platform::property_type_string_list, whole(list_bytes)}},
        {DeviceProperty::friendly_name, text_property(u"DELL U2720Q")},
        {DeviceProperty::device_desc, text_property(u"Generic PnP Monitor")}},
       RawBuffer{{1, 2, 3, 4}, 3}},
      {u"DISPLAY\\BOE0A81\\4&2",
       {{DeviceProperty::device_desc, text_property(u"Generic PnP Monitor")}},
       {}},
  };
  // The first entry of the hardware-id list becomes the hardware id. The friendly name is
  // preferred over the device description, which is used, even when generic, only when no friendly
  // name exists. The EDID keeps only its three reported bytes, and a missing list or EDID gives
  // nullopt.
  const auto monitors = enumerate_monitors(tree);
  ASSERT_TRUE(monitors);
  EXPECT_EQ(*monitors,
            (std::vector<MonitorDevice>{
                {"DISPLAY\\DEL41A8\\5&1", "MONITOR\\DEL41A8", "DELL U2720Q",
                 std::vector<std::uint8_t>{1, 2, 3}},
                {"DISPLAY\\BOE0A81\\4&2", std::nullopt, "Generic PnP Monitor", std::nullopt}}));

  // Monitor enumeration failures carry their own prefix naming the MONITOR class query.
  tree.monitors = util::fail("boom");
  EXPECT_EQ(enumerate_monitors(tree).error(), "SetupDiGetClassDevs(MONITOR) failed: boom");
}

}  // namespace
}  // namespace ambertide::discovery
