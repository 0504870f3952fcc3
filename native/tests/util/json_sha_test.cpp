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
