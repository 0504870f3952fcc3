/*
 * Tests hex_lower, new_uuid_v4 and platform::system_random_bytes. new_uuid_v4 can take a byte
 * source, so constant_bytes lets a test fix every random byte and see exactly which bits the
 * version and variant overwrite. The form without arguments draws from the system source.
 */
#include "app/identifiers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

namespace ambertide::app {
namespace {

TEST(HexLower, TwoLowerCaseDigitsPerByte) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  const Case cases[] = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x0a, 0xff, 0x10}, "0aff10"},
      {{0xde, 0xad, 0xbe, 0xef}, "deadbeef"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex_lower(c.bytes), c.text);
}

platform::RandomBytes constant_bytes(std::uint8_t value) {
  return [value](std::span<std::uint8_t> out) -> util::Status {
    std::ranges::fill(out, value);
    return {};
  };
}

TEST(NewUuidV4, SetsVersionAndVariantBits) {
  // All-zero input shows the bits that are set (4 and 8). All-one input shows the bits that are
  // cleared: the variant byte becomes 0xff & 0x3f | 0x80 = 0xbf, written as "bf".
  EXPECT_EQ(new_uuid_v4(constant_bytes(0x00)), "00000000-0000-4000-8000-000000000000");
  EXPECT_EQ(new_uuid_v4(constant_bytes(0xff)), "ffffffff-ffff-4fff-bfff-ffffffffffff");
}

TEST(NewUuidV4, FromTheSystemHasTheVersion4Form) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    auto id = new_uuid_v4();
    ASSERT_TRUE(id) << id.error();
    ASSERT_EQ(id->size(), 36u);
    for (std::size_t at = 0; at < id->size(); ++at) {
      if (at == 8 || at == 13 || at == 18 || at == 23) {
        EXPECT_EQ((*id)[at], '-');
      } else {
        EXPECT_NE(std::string_view("0123456789abcdef").find((*id)[at]), std::string_view::npos)
            << *id;
      }
    }
    EXPECT_EQ((*id)[14], '4') << *id;
    // Position 19 is the variant's first digit. With its top two bits fixed at 10, it can only be
    // 8, 9, a or b.
    EXPECT_NE(std::string_view("89ab").find((*id)[19]), std::string_view::npos) << *id;
    seen.insert(*id);
  }
  // Demands 200 distinct values, so a source that repeated between calls would fail here.
  EXPECT_EQ(seen.size(), 200u);
}

TEST(NewUuidV4, AFailingSourceIsReportedNeverReplaced) {
  auto id = new_uuid_v4([](std::span<std::uint8_t> out) -> util::Status {
    std::ranges::fill(out, 0x55);  // bytes a careless caller might still use
    return util::fail("no entropy device");
  });
  // The bytes the source filled are not used: the error comes back in place of a UUID.
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "system randomness unavailable: no entropy device");
}

TEST(SystemRandomBytes, FillsBuffersOfEverySize) {
  for (std::size_t size : {1u, 16u, 300u}) {
    std::vector<std::uint8_t> first(size), second(size);
    ASSERT_TRUE(platform::system_random_bytes(first));
    ASSERT_TRUE(platform::system_random_bytes(second));
    // Only buffers of 16 bytes or more are compared, because a single random byte can match by
    // chance.
    if (size >= 16) {
      EXPECT_NE(first, second);
    }
  }
  std::vector<std::uint8_t> none;
  // An empty buffer is a valid request and succeeds.
  EXPECT_TRUE(platform::system_random_bytes(none));
}

}  // namespace
}  // namespace ambertide::app
