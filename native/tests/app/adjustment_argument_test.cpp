/*
 * Checks how parse_adjustment reads the required `adjustment` object from a command's arguments.
 * Each case gives the JSON arguments and either the Adjustment expected or a fragment of the
 * error. Extra keys such as `note` are dropped, and nulls read as absent fields. Wrong key case,
 * wrong field types and non-object values fail.
 */
#include "app/adjustment_argument.h"

#include <gtest/gtest.h>

namespace ambertide::app {
namespace {

TEST(ParseAdjustment, ReadsTheRequiredObject) {
  struct Case {
    const char* arguments;
    std::optional<suggest::Adjustment> adjustment;  // none: an error
    // Text that must appear somewhere in the error; only read when no adjustment is expected.
    const char* error_part;
  } cases[] = {
      {R"({"id":4,"adjustment":{}})", suggest::Adjustment{}, nullptr},
      {R"({"adjustment":{"minutes":30,"category":"setup","outcome":"fixed","note":"x"}})",
       suggest::Adjustment{30, "setup", "fixed"}, nullptr},
      {R"({"adjustment":{"minutes":null,"category":null,"outcome":null}})", suggest::Adjustment{},
       nullptr},
      // Out-of-range values are read; validation comes later.
      {R"({"adjustment":{"minutes":0,"outcome":"solved"}})",
       suggest::Adjustment{0, std::nullopt, "solved"}, nullptr},
      {R"({"id":4})", {}, "missing required key adjustment"},
      {R"({"Adjustment":{}})", {}, "missing required key adjustment"},
      {R"({"adjustment":null})", {}, "found null"},
      {R"({"adjustment":[30]})", {}, "expected an adjustment object"},
      {R"({"adjustment":"30"})", {}, "expected an adjustment object"},
      {R"({"adjustment":{"minutes":1.5}})", {}, "`minutes`"},
      {R"({"adjustment":{"minutes":"30"}})", {}, "`minutes`"},
      {R"({"adjustment":{"outcome":1}})", {}, "`outcome`"},
      {R"({"adjustment":{"category":false}})", {}, "`category`"},
      {R"([])", {}, "missing required key adjustment"},
  };
  for (const auto& c : cases) {
    // Every argument text here is valid JSON, so value() is taken unchecked and only the
    // adjustment reading can fail.
    const auto parsed = parse_adjustment(util::parse_json(c.arguments).value());
    if (c.adjustment) {
      ASSERT_TRUE(parsed) << c.arguments << ": " << parsed.error();
      EXPECT_EQ(*parsed, *c.adjustment) << c.arguments;
    } else {
      ASSERT_FALSE(parsed) << c.arguments;
      // Every failure shares a prefix naming the `adjustment` argument, and the case's fragment
      // must appear somewhere in the full text.
      EXPECT_TRUE(parsed.error().starts_with("invalid args `adjustment`")) << parsed.error();
      EXPECT_NE(parsed.error().find(c.error_part), std::string::npos) << parsed.error();
    }
  }
}

}  // namespace
}  // namespace ambertide::app
