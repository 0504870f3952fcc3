/*
 * Tests the `Counts` helpers. `encode_counts` writes a compact JSON object in `counts_fields`
 * order. `decode_counts` accepts that object in any key order, ignoring unknown keys, or a
 * positional ten-element array, and its errors name the bad field, length or element. `add_counts`
 * and `error_count` saturate at the largest `uint64`. The reasons helpers round-trip JSON arrays
 * of strings.
 */
#include "suggest/counts.h"

#include <gtest/gtest.h>

#include <limits>

namespace ambertide::suggest {
namespace {

// Walking `counts_fields` through its member pointers numbers the fields 1 to 10 in stored order,
// so each value shows its position.
Counts numbered_counts() {
  Counts counts;
  std::uint64_t n = 0;
  for (const auto& field : counts_fields) counts.*field.member = ++n;
  return counts;
}

TEST(EncodeCounts, CompactObjectInStoredOrder) {
  EXPECT_EQ(encode_counts(numbered_counts()).value(),
            R"({"disconnects":1,"connects":2,"cycles":3,"device_errors":4,"driver_errors":5,)"
            R"("display_disconnects":6,"display_connects":7,"display_changes":8,)"
            R"("display_returns":9,"display_cycles":10})");
}

TEST(DecodeCounts, RoundTripsAndAcceptsAnyOrderOrTheArrayForm) {
  Counts big = numbered_counts();
  big.display_cycles = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(decode_counts(encode_counts(big).value()).value(), big);
  // The largest `uint64` round-trips exactly. An unknown key with a nested value is skipped.
  EXPECT_EQ(decode_counts(R"({"display_cycles":10,"display_returns":9,"display_changes":8,)"
                          R"("display_connects":7,"display_disconnects":6,"driver_errors":5,)"
                          R"("device_errors":4,"cycles":3,"connects":2,"disconnects":1,)"
                          R"("later":[1,{"x":null}]})")
                .value(),
            numbered_counts());
  EXPECT_EQ(decode_counts("[1,2,3,4,5,6,7,8,9,10]").value(), numbered_counts());
}

TEST(DecodeCounts, Errors) {
  const std::string all = R"("connects":2,"cycles":3,"device_errors":4,"driver_errors":5,)"
                          R"("display_disconnects":6,"display_connects":7,"display_changes":8,)"
                          R"("display_returns":9,"display_cycles":10)";
  // `error_names` only has to appear somewhere in the error text. A duplicated unknown key is
  // rejected too. 18446744073709551616 is one past the largest `uint64`, and "element 9" is the
  // tenth, zero-based.
  struct Case {
    std::string text;
    std::string error_names;
  } cases[] = {
      {"{" + all + "}", "disconnects"},
      {R"({"disconnects":1,"disconnects":1,)" + all + "}", "disconnects"},
      {R"({"":1,"":2,"disconnects":1,)" + all + "}", "duplicate field"},
      {R"({"disconnects":1.5,)" + all + "}", "disconnects"},
      {R"({"disconnects":-1,)" + all + "}", "disconnects"},
      {R"({"disconnects":"1",)" + all + "}", "disconnects"},
      {R"({"disconnects":18446744073709551616,)" + all + "}", "disconnects"},
      {"[1,2,3,4,5,6,7,8,9]", "length 9"},
      {"[1,2,3,4,5,6,7,8,9,10,11]", "length 11"},
      {"[1,2,3,4,5,6,7,8,9,1.0]", "element 9"},
      {"5", "invalid type"},
      {"null", "invalid type"},
      {"{", "parse error"},
      {"", "parse error"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_counts(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_NE(decoded.error().find(c.error_names), std::string::npos)
        << c.text << " -> " << decoded.error();
  }
}

// Each field is added on its own: 1 + 1 = 2 and 10 + 10 = 20, while 3 plus the maximum stays at
// the maximum. `error_count` likewise keeps the maximum plus 1 at the maximum.
TEST(AddCounts, FieldByFieldSaturating) {
  Counts a = numbered_counts();
  Counts b = numbered_counts();
  b.cycles = std::numeric_limits<std::uint64_t>::max();
  const Counts sum = add_counts(a, b);
  EXPECT_EQ(sum.disconnects, 2u);
  EXPECT_EQ(sum.display_cycles, 20u);
  EXPECT_EQ(sum.cycles, std::numeric_limits<std::uint64_t>::max());
  Counts errors;
  errors.device_errors = std::numeric_limits<std::uint64_t>::max();
  errors.driver_errors = 1;
  EXPECT_EQ(error_count(errors), std::numeric_limits<std::uint64_t>::max());
}

TEST(Reasons, EncodeAndDecode) {
  const std::vector<std::string> reasons = {"exact_device", "reconnect_cycles:3", "tier:possible"};
  EXPECT_EQ(encode_reasons(reasons).value(),
            R"(["exact_device","reconnect_cycles:3","tier:possible"])");
  EXPECT_EQ(decode_reasons(encode_reasons(reasons).value()).value(), reasons);
  EXPECT_EQ(encode_reasons({}).value(), "[]");
  EXPECT_EQ(decode_reasons("[]").value(), std::vector<std::string>{});
  EXPECT_EQ(decode_reasons(R"( [ "a" , "b\u00e9" ] )").value(),
            (std::vector<std::string>{"a", "b\xC3\xA9"}));
  for (const char* bad : {R"(["a",1])", R"({"a":"b"})", R"("a")", "[", "[null]"}) {
    EXPECT_FALSE(decode_reasons(bad)) << bad;
  }
}

}  // namespace
}  // namespace ambertide::suggest
