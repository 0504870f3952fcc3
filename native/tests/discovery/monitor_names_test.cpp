/*
 * Table-driven checks of the monitor naming helpers: which serial strings count as usable, how a
 * display's serial text is picked from an EDID's text field or its numeric serial, which names
 * count as generic for monitors and for displays, and how a three-letter manufacturer code maps to
 * a maker name.
 */
#include "discovery/monitor_names.h"

#include <gtest/gtest.h>

namespace ambertide::discovery {
namespace {

// The table pins the order of the checks. Text is trimmed before the length and repeat checks, and
// length counts characters, not bytes. Spaces are ignored when looking for one repeated character,
// and placeholder text matches regardless of case. "ABCA" and "1000" pass because four characters
// are enough when they are not all the same.
TEST(IsUsableSerial, Cases) {
  struct Case {
    std::string_view serial;
    bool usable;
  };
  const Case cases[] = {
      {"0", false},
      {"ABC", false},            // too short
      {"  ABC  ", false},        // short once trimmed
      {"AAAA", false},           // one repeated character
      {"7 7 7 7", false},        // spaces do not count
      {"SERIAL NUMBER", false},  // a placeholder once lower-cased
      {"Default String", false},
      {"123456789", false},
      {"0000000000000", false},
      {"N/A ", false},  // short once trimmed
      {"unknown", false},
      {"  CN0ABC123  ", true},
      {"ABCA", true},
      {"1000", true},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", false},  // 3 characters in 6 bytes
      {"\xC3\xA9\xC3\xA9x\xC3\xA9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_usable_serial(c.serial), c.usable) << c.serial;
}

// Only the serial number and the optional serial text vary; the manufacturer code, the product
// code and the last field stay fixed, so each case tests the serial choice alone.
EdidInfo edid_with(std::optional<std::string> text, std::uint32_t number) {
  return EdidInfo{"DEL", 0x41A8, number, std::move(text), std::nullopt};
}

// A usable text wins, trimmed, even when the number is nonzero. Otherwise the number's decimal
// form is tried and must also be usable, or the result is nullopt. 999 is three digits, 1111 one
// repeated digit, and 123456789 already fails as text above.
TEST(DisplaySerialText, TextFirstThenNumber) {
  struct Case {
    std::optional<std::string> text;
    std::uint32_t number;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"  CN0ABC123 ", 0, "CN0ABC123"},
      {"CN0ABC123", 12345, "CN0ABC123"},
      {"0", 12345, "12345"},  // an unusable text falls back to the number
      {std::nullopt, 999, std::nullopt},
      {std::nullopt, 1000, "1000"},
      {std::nullopt, 1111, std::nullopt},
      {std::nullopt, 16843009, std::nullopt},
      {std::nullopt, 4294967295u, std::nullopt},
      {std::nullopt, 1234567890, std::nullopt},
      {std::nullopt, 123456789, std::nullopt},
      {std::nullopt, 7734, "7734"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_serial_text(edid_with(c.text, c.number)), c.expected)
        << c.text.value_or("-") << " " << c.number;
  }
}

// The display predicate accepts every name the monitor predicate accepts here, plus variants such
// as "Generic Non-PnP Monitor" and "PnP Monitor (DP)". Whitespace runs are collapsed, blank names
// are generic, and a bare code counts only in upper case.
TEST(GenericNames, Cases) {
  struct Case {
    std::string_view name;
    bool generic_monitor;
    bool generic_display;
  };
  const Case cases[] = {
      {"Generic   PnP \t Monitor", true, true},
      {"DEL", true, true},  // a bare PNP code
      {" DEL ", true, true},
      {"Del", false, false},
      {"", true, true},
      {"   ", true, true},
      {"Plug and Play Monitor", true, true},
      {"LCD", true, true},
      {"n/a", true, true},
      {"Generic Non-PnP Monitor", false, true},
      {"PnP Monitor (DP)", false, true},
      {"plug and play display", false, true},
      {"DELL U2720Q", false, false},
      {"LG TV", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_generic_monitor_name(c.name), c.generic_monitor) << c.name;
    EXPECT_EQ(is_generic_display_name(c.name), c.generic_display) << c.name;
  }
}

// The code is matched regardless of case but must be exactly three letters, so "DELL" gives
// nullopt like an unknown code.
TEST(MonitorMakerName, Cases) {
  EXPECT_EQ(monitor_maker_name("del"), "Dell");
  EXPECT_EQ(monitor_maker_name("SEC"), "Samsung");
  EXPECT_EQ(monitor_maker_name("GIG"), "Gigabyte");
  EXPECT_EQ(monitor_maker_name("PNR"), "Pioneer");
  EXPECT_EQ(monitor_maker_name("DELL"), std::nullopt);
  EXPECT_EQ(monitor_maker_name("XYZ"), std::nullopt);
  EXPECT_EQ(monitor_maker_name(""), std::nullopt);
}

}  // namespace
}  // namespace ambertide::discovery
