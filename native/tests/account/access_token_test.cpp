/*
 * Tests user_id_from_access_token on tokens whose second dot-separated piece is base64url JSON.
 * The string "sub" claim comes back, while malformed pieces, a missing or non-string sub, and
 * non-object claims give no value.
 */
#include "account/access_token.h"

#include <gtest/gtest.h>

#include "support/token_builder.h"

namespace ambertide::account {
namespace {

using test::base64url;
using test::token_with_claims;

TEST(UserIdFromAccessToken, ReadsTheSubClaimOfTheSecondPiece) {
  EXPECT_EQ(user_id_from_access_token(test::token_for("user-42")), "user-42");
  // Padding ends the piece; a signature is not needed.
  EXPECT_EQ(user_id_from_access_token("x." + base64url(R"({"sub":"a"})") + "=="), "a");
  // Whatever follows the padding is ignored.
  EXPECT_EQ(user_id_from_access_token("x." + base64url(R"({"sub":"a"})") + "=!!"), "a");
  // Every length of the last group decodes.
  for (std::string id : {"a", "ab", "abc", "abcd"}) {
    EXPECT_EQ(user_id_from_access_token(token_with_claims(R"({"sub":")" + id + R"("})")), id);
  }
}

TEST(UserIdFromAccessToken, GivesNoneForUnusableTokens) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"no dot", base64url(R"({"sub":"a"})")},
      {"empty second piece", "x..y"},
      {"standard base64 character", "x." + base64url(R"({"sub":"a"})") + "+"},
      {"blank inside", "x.eyJz dWIiOiJhIn0"},
      {"not JSON", "x." + base64url("sub=a")},
      {"sub a number", token_with_claims(R"({"sub":42})")},
      {"sub null", token_with_claims(R"({"sub":null})")},
      {"no sub", token_with_claims(R"({"user":"a"})")},
      {"claims an array", token_with_claims(R"(["a"])")},
  };
  for (const auto& [name, token] : cases) {
    // The case name is printed with any failure.
    EXPECT_EQ(user_id_from_access_token(token), std::nullopt) << name;
  }
}

}  // namespace
}  // namespace ambertide::account
