/*
 * Tests the identity helpers on fixed inputs. parse_vid_pid and find_id_field pull four-character
 * vendor and product fields out of device instance ids. hash_identifier's salted digests are
 * pinned to known hex strings, so any change in trimming, upper-casing or the separator shows. The
 * tests also cover short_hash, identity_key, and the row order build_identity_rows gives for a USB
 * device and a monitor.
 */
#include "discovery/identity.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "discovery/identity_rows.h"

namespace ambertide::discovery {
namespace {

using IdPair = std::optional<std::pair<std::string, std::string>>;

TEST(ParseVidPid, Cases) {
  struct Case {
    std::string_view id;
    IdPair expected;
  };
  // Markers match case-insensitively and results are upper-cased. Exactly four characters must
  // follow a marker, and a field holding a non-ASCII byte is refused even when it spans four
  // bytes.
  const Case cases[] = {
      {"usb\\vid_046d&pid_c52b\\6&1a2b3c4d&0&1", std::pair{"046D", "C52B"}},
      {"HID\\VID_046D&PID_C52B&MI_00\\7&1B&0&0000", std::pair{"046D", "C52B"}},
      // PID_ wins wherever it stands, even after an earlier PID&.
      {"X\\VID_1111&PID&1234&PID_5678", std::pair{"1111", "5678"}},
      {"X\\VID_1111&PID&1234", std::pair{"1111", "1234"}},
      // The first VID_ counts.
      {"USB\\VID_AAAA&PID_BBBB\\VID_CCCC", std::pair{"AAAA", "BBBB"}},
      // Not checked to be hexadecimal.
      {"USB\\VID_ZZZZ&PID_@@@@", std::pair{"ZZZZ", "@@@@"}},
      {"USB\\VID_046D\\1", std::nullopt},                                       // no pid
      {"BTHENUM\\{0000}_VID&0001004C_PID&200E\\7&2A", std::nullopt},            // no VID_
      {"HID\\{00001812}_DEV_VID&02046D_PID&B35B_REV&0001\\9&1", std::nullopt},  // Bluetooth LE HID
      {"USB\\VID_046D&PID_C52", std::nullopt},                                  // 3 characters left
      {"USB\\VID_04\xC3\xA9&PID_C52B", std::nullopt},  // a non-ASCII character
      {"USB\\VID_046D&PID_AB\xC3\xA9", std::nullopt},  // 4 bytes, 3 characters
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_vid_pid(c.id), c.expected) << c.id;
}

TEST(FindIdField, ReadsAfterTheUpperCasedMarker) {
  // The marker is sought in the upper-cased id, so "vid_" matches "VID_" and the value comes back
  // as "046D".
  EXPECT_EQ(find_id_field("usb\\vid_046d", "VID_"), "046D");
  EXPECT_EQ(find_id_field("usb\\vid_046d", "PID_"), std::nullopt);
  // A marker with nothing after it gives nullopt, not an empty text.
  EXPECT_EQ(find_id_field("VID_", "VID_"), std::nullopt);
}

TEST(HashIdentifier, KnownDigests) {
  struct Case {
    std::string_view salt;
    std::string_view value;
    std::string_view digest;
  };
  // The first two cases share a digest because they differ only in outer spaces.
  const Case cases[] = {
      // Surrounding white space is trimmed and ASCII letters upper-cased.
      {"user-1", "usb\\vid_046d&pid_c52b\\6&1a2b3c4d&0&1",
       "8e9ad910413321ee067f228beaa15e31d28a57a5ed0e33eb2faba13e78841c07"},
      {"user-1", "  usb\\vid_046d&pid_c52b\\6&1a2b3c4d&0&1  ",
       "8e9ad910413321ee067f228beaa15e31d28a57a5ed0e33eb2faba13e78841c07"},
      {"user-1", "\t\r\n\u3000\u00A0abc\u2003\n",
       "ae71f6ba7ca9645db7764b4b50d04efe392c0c6d5b0d874538d46231ae75eaac"},
      // The salt is taken as it is.
      {"User-1", "abc", "a0cf351a86cce64b8d5509ec6f04b3e1eafe8df37ca435f81a56bbde75f5edb1"},
      {"ruveriduz0", "USB\\VID_046D&PID_C52B\\6&1A2B3C4D&0&1",
       "7d7e09395fdf78c5c599f864bcd5a1d6a90b80cbe1d9041a4be254e0bda8122a"},
      // Non-ASCII bytes stay as they are (an accented e is not upper-cased).
      {"user-1", "caf\xC3\xA9", "3df78b7310c1ef5724e6d4ecb1d004335c618745cada25b498d47e7b5b85d3aa"},
      // The separator is always there.
      {"", "", "ffe679bb831c95b67dc17819c63c5090d221aac6f4c7bf530f594ab43d21fa1e"},
      {"", "abc", "c9b03f8e38feac56dfa803f50b701510cd6fc4ea99981e8af60e127c1f66843a"},
      {"user-1", "   ", "bf6a9f695cd985240caa222276dbdf866e9daed85870a0c594797fe264ecae78"},
  };
  for (const auto& c : cases) EXPECT_EQ(hash_identifier(c.salt, c.value), c.digest) << c.value;
  // hash_instance_id takes the value first and the salt second, the reverse of hash_identifier.
  EXPECT_EQ(hash_instance_id("abc", "user-1"), hash_identifier("user-1", "abc"));
}

TEST(HashIdentifier, SignedOutKeyIsTheBuildSetting) {
  // The signed-out key is the salt fixed at build time.
  EXPECT_EQ(signed_out_user_key(), build::signed_out_salt);
}

TEST(ShortHashAndIdentityKey, Cases) {
  // short_hash keeps the first 12 characters; shorter input comes back whole.
  EXPECT_EQ(short_hash("8e9ad910413321ee067f228beaa15e31d28a57a5ed0e33eb2faba13e78841c07"),
            "8e9ad9104133");
  EXPECT_EQ(short_hash("abcde"), "abcde");
  // identity_key joins kind and value with a colon and upper-cases the value: "046d:c52b" becomes
  // "046D:C52B".
  EXPECT_EQ(identity_key(id_kind::usb_vid_pid, "046d:c52b"), "usb_vid_pid:046D:C52B");
  EXPECT_EQ(identity_key(id_kind::pnp_hardware_id, "monitor\\dela0b1"),
            "pnp_hardware_id:MONITOR\\DELA0B1");
  // No trimming: the trailing space stays in the key.
  EXPECT_EQ(identity_key(id_kind::pnp_hardware_id, "monitor\\dela0b1 "),
            "pnp_hardware_id:MONITOR\\DELA0B1 ");
}

TEST(BuildIdentityRows, ModelThenDetailsThenInstancesThenSerials) {
  LocalDevice usb;
  usb.identity_kind = "usb_vid_pid";
  usb.hardware_key = "046D:C52B";
  usb.instance_hashes = {"h1", "h2"};
  // With no reported strings, the model row is followed directly by one instance row per hash in
  // order. Each row here carries either a value or a hash.
  EXPECT_EQ(build_identity_rows(usb, std::nullopt),
            (std::vector<IdentityRow>{{"usb_vid_pid", "046D:C52B", std::nullopt},
                                      {"windows_instance_id", std::nullopt, "h1"},
                                      {"windows_instance_id", std::nullopt, "h2"}}));

  LocalDevice monitor;
  monitor.identity_kind = "pnp_hardware_id";
  monitor.hardware_key = "MONITOR\\DEL41A8";
  monitor.instance_hashes = {"i1"};
  monitor.serial_hashes = {"s1"};
  EXPECT_EQ(
      build_identity_rows(monitor, std::string("Dell U2720Q, DisplayPort")),
      (std::vector<IdentityRow>{{"pnp_hardware_id", "MONITOR\\DEL41A8", std::nullopt},
                                {"reported_strings", "Dell U2720Q, DisplayPort", std::nullopt},
                                {"windows_instance_id", std::nullopt, "i1"},
                                {"serial", std::nullopt, "s1"}}));
}

}  // namespace
}  // namespace ambertide::discovery
