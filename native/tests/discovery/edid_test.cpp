/*
 * Checks parse_edid and edid_descriptor_text against two kinds of input. The first is real monitor
 * blocks read from a test-data folder and compared field by field with a tab-separated manifest.
 * The second is synthetic 128-byte blocks built with EdidBlock, whose setters each write one
 * field, so a test changes only what it probes. The tests also pin down that the checksum and
 * extension blocks are not consulted, and that too_short carries the length received. Descriptor
 * text is read back through a span over slot 0, which starts at byte 54.
 */
#include "discovery/edid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "edid_test_support.h"

namespace ambertide::discovery {
namespace {

using test::EdidBlock;
using Kind = EdidError::Kind;

// std::getline yields no field after a trailing tab, so one is added: "a\tb\t" gives "a", "b", "".
// An empty line gives no fields, which the size check below rejects.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.push_back("");
  return fields;
}

// Reads the file whole in binary mode. A missing file gives an empty vector, which the size check
// against the manifest's block count then reports.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

// Real blocks of real monitors, against the manifest that describes each.
TEST(ParseEdid, RealMonitorBlocks) {
  const std::filesystem::path folder = std::filesystem::path(AMBERTIDE_TESTDATA_DIR) / "edid";
  std::ifstream manifest(folder / "manifest.tsv");
  ASSERT_TRUE(manifest) << folder;
  std::string line;
  std::getline(manifest, line);  // header
  int checked = 0;
  while (std::getline(manifest, line)) {
    const auto f = split_tabs(line);
    // Columns used: 0 file name, 2 manufacturer, 3 product as four upper-case hex digits, 4
    // decimal serial number, 5 serial text, 6 monitor name, 7 number of 128-byte blocks. Column 1
    // is not compared.
    ASSERT_EQ(f.size(), 8u) << line;
    const auto bytes = read_bytes(folder / f[0]);
    ASSERT_EQ(bytes.size(), 128u * std::stoul(f[7])) << f[0];
    const auto info = parse_edid(bytes);
    ASSERT_TRUE(info) << f[0];
    // Four hex digits plus the NUL: 0x41A8 prints as "41A8".
    char product[5];
    std::snprintf(product, sizeof product, "%04X", info->product_code);
    EXPECT_EQ(info->manufacturer, f[2]) << f[0];
    EXPECT_EQ(product, f[3]) << f[0];
    EXPECT_EQ(std::to_string(info->serial_number), f[4]) << f[0];
    // Absent texts compare as empty, so an empty manifest column stands for no text.
    EXPECT_EQ(info->serial_text.value_or(""), f[5]) << f[0];
    EXPECT_EQ(info->monitor_name.value_or(""), f[6]) << f[0];
    ++checked;
  }
  // Keeps a manifest with only a header from passing with no checks.
  EXPECT_GT(checked, 0);
}

TEST(ParseEdid, Failures) {
  EXPECT_EQ(parse_edid(std::vector<std::uint8_t>(127, 0)).error(),
            (EdidError{Kind::too_short, 127}));
  EXPECT_EQ(parse_edid({}).error(), (EdidError{Kind::too_short, 0}));

  auto bad_header = EdidBlock().bytes();
  // Byte 7 closes the fixed header of 0x00, six 0xFF and 0x00, so changing it alone must fail.
  bad_header[7] = 0xFF;
  EXPECT_EQ(parse_edid(bad_header).error(), (EdidError{Kind::bad_header}));

  // Letter codes of 0 and 27 to 31 in any of the three positions.
  const std::pair<std::uint8_t, std::uint8_t> bad_makers[] = {
      {0x00, 0x00}, {0x00, 0xAC}, {0x10, 0x0C}, {0x10, 0xA0},
      {0x6C, 0xAC}, {0x13, 0xEC}, {0x10, 0xBB}, {0x7F, 0xFF}};
  for (const auto& [high, low] : bad_makers) {
    EXPECT_EQ(parse_edid(EdidBlock().maker(high, low).bytes()).error(),
              (EdidError{Kind::bad_manufacturer}))
        << int{high} << " " << int{low};
  }
}

TEST(ParseEdid, FieldsAndQuirks) {
  // The builder stores product and serial little-endian; parse_edid must read the same numbers
  // back.
  auto block = EdidBlock().maker(0x10, 0xAC).product(0x41A8).serial_number(0x01020304).bytes();
  auto info = parse_edid(block);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->manufacturer, "DEL");
  EXPECT_EQ(info->product_code, 0x41A8);
  EXPECT_EQ(info->serial_number, 0x01020304u);
  EXPECT_EQ(info->serial_text, std::nullopt);
  EXPECT_EQ(info->monitor_name, std::nullopt);

  EXPECT_EQ(parse_edid(EdidBlock().maker(0x90, 0xAC).bytes())->manufacturer,
            "DEL");  // bit 15 ignored
  // Each letter is code 26, the highest valid one, so the top of the range still parses.
  EXPECT_EQ(parse_edid(EdidBlock().maker("ZZZ").bytes())->manufacturer, "ZZZ");

  // A wrong checksum does not matter.
  block[127] = static_cast<std::uint8_t>(block[127] + 1);
  EXPECT_EQ(parse_edid(block)->product_code, 0x41A8);

  // Extension blocks are ignored, whatever they hold.
  block.resize(256, 0xEE);
  // resize appends a second block of 0xEE bytes, and the product code still comes from bytes 10
  // and 11 of the first.
  EXPECT_EQ(parse_edid(block)->product_code, 0x41A8);
}

// Only slots with bytes 0-2 zero count as descriptors, so slot 0 is skipped despite 0xFC in byte
// 3. The first 0xFC descriptor gives the name, so slot 3 is unused, and its newline and spaces are
// cut. 0xFF supplies the serial text.
TEST(ParseEdid, DescriptorChoice) {
  const auto info =
      parse_edid(EdidBlock()
                     .timing(0, 0xFC)  // a detailed timing whose byte 3 happens to read 0xFC
                     .descriptor(1, 0xFC, "DELL U2720Q\n  ")
                     .descriptor(2, 0xFF, "CN0ABC123\n")
                     .descriptor(3, 0xFC, "Second name")
                     .bytes());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->monitor_name, "DELL U2720Q");
  EXPECT_EQ(info->serial_text, "CN0ABC123");

  // A 0xFE descriptor is neither name nor serial, and a serial in the last slot is still found.
  // Slots 1 and 2 keep the constructor's tag-0 timings.
  const auto later =
      parse_edid(EdidBlock().descriptor(0, 0xFE, "BOE HF").descriptor(3, 0xFF, "X1").bytes());
  EXPECT_EQ(later->serial_text, "X1");
  EXPECT_EQ(later->monitor_name, std::nullopt);
}

TEST(EdidDescriptorText, Cases) {
  struct Case {
    std::string_view data;
    std::string_view text;
  };
  const Case cases[] = {
      {"DELL U2720Q\n  ", "DELL U2720Q"},
      {"  padded   ", "padded"},
      {"A\xF0"
       "B\x7F"
       "C\x01",
       "ABC"},  // bytes outside 0x20 to 0x7E are dropped, not replaced
      {"cut\nAFTER", "cut"},
      {"\n", ""},
      {"             ", ""},
      {"", ""},
      {"THIRTEEN_LONG", "THIRTEEN_LONG"},
  };
  for (const auto& c : cases) {
    // The builder copies at most 13 bytes and leaves the rest of the field zero rather than
    // padded, so zeros must not reach the result. "THIRTEEN_LONG" fills the field exactly.
    const auto bytes = EdidBlock().descriptor(0, 0xFC, c.data).bytes();
    const std::span<const std::uint8_t, edid_descriptor_size> descriptor(bytes.data() + 54,
                                                                         edid_descriptor_size);
    EXPECT_EQ(edid_descriptor_text(descriptor), c.text) << c.data;
  }
}

}  // namespace
}  // namespace ambertide::discovery
