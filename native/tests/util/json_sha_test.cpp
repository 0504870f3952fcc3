/*
 * Tests the JSON wrappers against the library's own parse: invalid UTF-8 is replaced on dump, the
 * strict parse refuses duplicate keys, every parse enforces the nesting limit, and the member
 * parse nulls and names members that are too deep. Large objects must keep the order in which keys
 * were first written, holding each key's last value. Small builders make object text from
 * key/value pairs, and kept computes the expected result. The file ends with known SHA-256
 * digests, hashed both whole and in pieces.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/json.h"
#include "util/sha256.h"

namespace ambertide::util {
namespace {

// Byte \xFF cannot appear in UTF-8, so the dump writes U+FFFD in its place.
TEST(Json, DumpReplacesInvalidUtf8InsteadOfThrowing) {
  Json value = {{"name", std::string("bad\xFF")}};
  EXPECT_EQ(dump_json(value), "{\"name\":\"bad\uFFFD\"}");
}

TEST(Json, UniqueKeyParseRejectsDuplicatesAtAnyDepth) {
  EXPECT_TRUE(parse_json_unique_keys(R"({"a":1,"b":{"a":2}})"));
  EXPECT_FALSE(parse_json_unique_keys(R"({"a":1,"a":2})"));
  EXPECT_FALSE(parse_json_unique_keys(R"([{"x":{"y":1,"y":1}}])"));
  // The empty key counts as a key: it may appear once in each object, but a repeat within one
  // object is refused.
  EXPECT_TRUE(parse_json_unique_keys(R"({"":1,"a":{"":2}})"));
  EXPECT_FALSE(parse_json_unique_keys(R"({"":1,"":8})"));
  EXPECT_FALSE(parse_json_unique_keys(R"({"a":{"":1,"b":2,"":3}})"));
  EXPECT_EQ(parse_json_unique_keys(R"({"":1,"":8})").error(), "duplicate field ``");
  EXPECT_EQ(parse_json_unique_keys(R"({"a":1,"a":2})").error(), "duplicate field `a`");
  EXPECT_FALSE(parse_json("{"));
}

// For example, nested(2, "1") gives "[[1]]". The depth is the number of brackets.
std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(Json, EveryParseStopsAtTheDepthLimitWithoutRecursing) {
  // limit has exactly json_max_depth arrays and must parse. deeper has one more level, and must
  // fail along with 100 000 closed levels and 100 000 unclosed braces.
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
  // The dump keeps b, a, c in written order and keeps only the later value 2 for the repeated y.
  EXPECT_EQ(dump_json(*parse_ordered_json(text)),
            R"({"b":[1,2.5,"x",null,true],"a":{"y":2},"c":-3})");
}

TEST(Json, MembersTooDeepAreNullAndNamed) {
  const std::string deep = nested(100'000);
  // args and more each hold 100 000 levels, far past the limit, while id and cmd between them must
  // still be read.
  const auto read =
      parse_json_members(R"({"id":7,"args":{"a":)" + deep + R"(},"cmd":"x","more":)" + deep + "}");
  ASSERT_TRUE(read) << read.error();
  // Each member that is too deep becomes null in its place and is listed in too_deep, in written
  // order.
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
  // An object that stops after a member that is too deep still fails.
  EXPECT_FALSE(parse_json_members(R"({"a":)" + deep));
}

// Members as written: each key's text and its value's text.
using Members = std::vector<std::pair<std::string, std::string>>;

// Keys go between quotes without escaping, and values are copied as raw JSON text. A comma is
// added only once text holds more than the opening brace.
std::string object_text(const Members& members) {
  std::string text = "{";
  for (const auto& [key, value] : members) {
    if (text.size() > 1) text += ',';
    text += '"' + key + "\":" + value;
  }
  return text + "}";
}

// What the order-keeping read keeps: each key once, where it first stood,
// holding the value written last.
Members kept(const Members& members) {
  Members out;
  std::map<std::string, std::size_t> at;
  for (const auto& [key, value] : members) {
    // at maps each key to its slot in out. A repeat overwrites that slot, so a:1, b:2, a:3 gives
    // a:3, b:2.
    const auto [it, added] = at.try_emplace(key, out.size());
    if (added) {
      out.emplace_back(key, value);
    } else {
      out[it->second].second = value;
    }
  }
  return out;
}

// Appended rather than prefixed: GCC 12 warns falsely about a literal put before a number's text.
std::string numbered(std::string_view prefix, std::size_t i) {
  std::string name(prefix);
  name += std::to_string(i);
  return name;
}

// distinct_keys(3) gives k0:0, k1:1, k2:2.
Members distinct_keys(std::size_t n, std::string_view prefix = "k") {
  Members members;
  for (std::size_t i = 0; i < n; ++i) members.emplace_back(numbered(prefix, i), std::to_string(i));
  return members;
}

// Takes members by value and returns them with more appended.
Members plus(Members members, const Members& more) {
  members.insert(members.end(), more.begin(), more.end());
  return members;
}

TEST(Json, ObjectsWithManyKeysKeepWrittenOrderAndLastRepeat) {
  struct Case {
    std::string name;
    std::string text;
    std::string ordered;                  // the order-keeping read, dumped
    std::optional<std::string> repeated;  // the key the strict read refuses
  };
  std::vector<Case> cases;
  const auto add = [&](std::string name, const Members& members,
                       std::optional<std::string> repeated) {
    cases.push_back(
        {std::move(name), object_text(members), object_text(kept(members)), std::move(repeated)});
  };
  add("20 000 distinct keys", distinct_keys(20'000), std::nullopt);
  // Around the size from which keys are looked up by their hash, and far past it.
  for (const std::size_t n : {15, 16, 17, 20'000}) {
    const std::string size = std::to_string(n);
    // The repeat of k0 must overwrite the first slot, far from the end of the object where the
    // repeat stands.
    add(size + " keys, the first repeated at the end",
        plus(distinct_keys(n), {{"k0", R"("last")"}}), "k0");
    // With n = 16 the repeated key is k15, written again straight after its first appearance.
    add(size + " keys, the last repeated at once",
        plus(distinct_keys(n), {{numbered("k", n - 1), R"("last")"}}), numbered("k", n - 1));
  }
  // Keys that differ only after a NUL, or are empty, are still told apart.
  add("near keys", plus(distinct_keys(40), {{"", "1"}, {"\\u0000", "2"}, {"k1\\u0000", "3"}}),
      std::nullopt);
  add("near keys repeated", plus(distinct_keys(40), {{"\\u0000", "2"}, {"", "1"}, {"", "4"}}), "");
  // Objects inside objects, each with its own many keys and its own repeat.
  const Members inner = plus(distinct_keys(10'000), {{"k5", "[true]"}});
  const Members outer =
      plus(distinct_keys(10'000), {{"inner", object_text(inner)}, {"k7", "{}"}, {"after", "1"}});
  const Members outer_kept = plus(
      distinct_keys(10'000), {{"inner", object_text(kept(inner))}, {"k7", "{}"}, {"after", "1"}});
  // The outer object appears twice in the array, and each copy repeats k5 inside inner and k7
  // after inner. The strict read reports k5 because it meets inner's repeat first.
  cases.push_back(
      {"nested objects", R"({"a":[)" + object_text(outer) + "," + object_text(outer) + "]}",
       R"({"a":[)" + object_text(kept(outer_kept)) + "," + object_text(kept(outer_kept)) + "]}",
       "k5"});

  // Each case is read four ways: the order-keeping parse, the member parse, the plain parse and
  // the strict parse.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ordered = parse_ordered_json(c.text);
    ASSERT_TRUE(ordered) << ordered.error();
    EXPECT_EQ(dump_json(*ordered), c.ordered);
    const auto members = parse_json_members(c.text);
    ASSERT_TRUE(members) << members.error();
    EXPECT_EQ(dump_json(members->object), c.ordered);
    EXPECT_TRUE(members->too_deep.empty());
    // Without the order: the library's own value of the text without repeats.
    const auto plain = parse_json(c.text);
    ASSERT_TRUE(plain) << plain.error();
    // c.ordered holds no repeats, so the plain parse must agree with it on every key's last value.
    EXPECT_EQ(*plain, Json::parse(c.ordered));
    const auto unique = parse_json_unique_keys(c.text);
    if (c.repeated) {
      ASSERT_FALSE(unique);
      EXPECT_EQ(unique.error(), "duplicate field `" + *c.repeated + "`");
    } else {
      ASSERT_TRUE(unique) << unique.error();
      EXPECT_EQ(*unique, *plain);
    }
  }
}

TEST(Json, ManyMembersTooDeepAreEachNullAndNamedOnce) {
  // Inside an object, json_max_depth arrays go one level past the limit.
  const std::string deep = nested(json_max_depth);
  Members members;
  std::string nulls = "{";
  std::vector<std::string> named;
  for (std::size_t i = 0; i < 3'000; ++i) {
    const std::string key = numbered("d", i);
    members.emplace_back(key, deep);
    nulls += (i == 0 ? "\"" : ",\"") + key + "\":null";
    named.push_back(key);
  }
  members.emplace_back("ok", "1");
  // d0 is written again, also too deep, and must keep its first slot and be named only once. d2999
  // is written again with 2, which replaces its null.
  members.emplace_back("d0", deep);
  members.emplace_back("d2999", "2");
  const auto read = parse_json_members(object_text(members));
  ASSERT_TRUE(read) << read.error();
  // nulls.substr drops the trailing "d2999":null entry, because d2999 keeps its first slot but
  // ends with the value 2, followed by ok.
  EXPECT_EQ(dump_json(read->object), nulls.substr(0, nulls.rfind(',')) + R"(,"d2999":2,"ok":1})");
  // All 3 000 d keys are named, including d2999, whose first value was too deep although its kept
  // value is 2.
  EXPECT_EQ(read->too_deep, named);
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Feeding "a" and then "bc" must give the same digest as "abc" in one call.
  Sha256 hasher;
  hasher.update("a");
  hasher.update("bc");
  const auto digest = hasher.finish();
  EXPECT_EQ(to_hex_lower(digest.data(), digest.size()), sha256_hex("abc"));
}

}  // namespace
}  // namespace ambertide::util
