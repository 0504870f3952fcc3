#include <gtest/gtest.h>

#include "util/json.h"
#include "util/sha256.h"

namespace ambertide::util {
namespace {

TEST(Json, DumpReplacesInvalidUtf8InsteadOfThrowing) {
  Json value = {{"name", std::string("bad\xFF")}};
  EXPECT_EQ(dump_json(value), "{\"name\":\"bad\uFFFD\"}");
}

TEST(Json, UniqueKeyParseRejectsDuplicatesAtAnyDepth) {
  EXPECT_TRUE(parse_json_unique_keys(R"({"a":1,"b":{"a":2}})"));
  EXPECT_FALSE(parse_json_unique_keys(R"({"a":1,"a":2})"));
  EXPECT_FALSE(parse_json_unique_keys(R"([{"x":{"y":1,"y":1}}])"));
  EXPECT_TRUE(parse_json_unique_keys(R"({"":1,"a":{"":2}})"));
  EXPECT_FALSE(parse_json_unique_keys(R"({"":1,"":8})"));
  EXPECT_FALSE(parse_json_unique_keys(R"({"a":{"":1,"b":2,"":3}})"));
  EXPECT_EQ(parse_json_unique_keys(R"({"":1,"":8})").error(), "duplicate field ``");
  EXPECT_EQ(parse_json_unique_keys(R"({"a":1,"a":2})").error(), "duplicate field `a`");
  EXPECT_FALSE(parse_json("{"));
}

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(Json, EveryParseStopsAtTheDepthLimitWithoutRecursing) {
  const std::string limit = nested(json_max_depth, "1");
  const std::string deeper = nested(json_max_depth + 1, "1");
  EXPECT_TRUE(parse_json(limit));
  EXPECT_TRUE(parse_json_unique_keys(limit));
  EXPECT_TRUE(parse_ordered_json(limit));
  for (const std::string& text : {deeper, nested(100'000), std::string(100'000, '{')}) {
    EXPECT_FALSE(parse_json(text));
    EXPECT_FALSE(parse_json_unique_keys(text));
    EXPECT_FALSE(parse_ordered_json(text));
  }
  EXPECT_EQ(parse_json(deeper).error(), "nesting deeper than 128 levels");
  // The same value as the library's own parse, member order and last repeat kept.
  const std::string text = R"({"b":[1,2.5,"x",null,true],"a":{"y":1,"y":2},"c":-3})";
  EXPECT_EQ(*parse_json(text), Json::parse(text));
  EXPECT_EQ(*parse_ordered_json(text), OrderedJson::parse(text));
  EXPECT_EQ(dump_json(*parse_ordered_json(text)),
            R"({"b":[1,2.5,"x",null,true],"a":{"y":2},"c":-3})");
}

TEST(Json, MembersTooDeepAreNullAndNamed) {
  const std::string deep = nested(100'000);
  const auto read =
      parse_json_members(R"({"id":7,"args":{"a":)" + deep + R"(},"cmd":"x","more":)" + deep + "}");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(dump_json(read->object), R"({"id":7,"args":null,"cmd":"x","more":null})");
  EXPECT_EQ(read->too_deep, (std::vector<std::string>{"args", "more"}));
  // A member at the limit is kept.
  const auto kept = parse_json_members(R"({"a":)" + nested(json_max_depth - 1) + "}");
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->too_deep.empty());
  EXPECT_EQ(dump_json(kept->object["a"]), nested(json_max_depth - 1));
  // Only an object has members; the rest of the text must still be JSON.
  EXPECT_FALSE(parse_json_members(deep));
  EXPECT_FALSE(parse_json_members("[1]"));
  EXPECT_FALSE(parse_json_members(R"({"a":)" + deep));
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 hasher;
  hasher.update("a");
  hasher.update("bc");
  const auto digest = hasher.finish();
  EXPECT_EQ(to_hex_lower(digest.data(), digest.size()), sha256_hex("abc"));
}

}  // namespace
}  // namespace ambertide::util
