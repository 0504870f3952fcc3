// The token refresh: its answer read strictly, and the request as the fake
// backend on 127.0.0.1 receives it.
#include "account/session_refresh.h"

#include <gtest/gtest.h>

#include "account/token_response.h"
#include "support/fake_backend.h"
#include "support/token_builder.h"

namespace ambertide::account {
namespace {

using ambertide::test::CannedAnswer;
using ambertide::test::FakeBackend;

// Refresh token, user id and e-mail. The e-mail is the fallback below; the id "user-1" never
// appears in any expected result.
const StoredSession stored{"refresh-old", "user-1", "stored@mail.example"};

TEST(TokenResponse, UserIdAndEmailComeFromTheUserOrElseTheTokenAndTheStoredSession) {
  const std::string token = test::token_for("from-sub");
  struct Case {
    const char* name;
    std::string body;
    SessionTokens expected;
  };
  // The e-mail comes from user.email when it is a string; if it is absent or null, the stored one
  // is used. The id comes from user.id, or else from the access token's sub: "no user" gives
  // "from-sub", not the stored "user-1".
  const std::vector<Case> cases = {
      {"user with e-mail",
       R"({"access_token":"a","refresh_token":"r","user":{"id":"u","email":"new@mail.example"}})",
       {"a", "r", "u", "new@mail.example"}},
      {"user without e-mail",
       R"({"access_token":"a","refresh_token":"r","user":{"id":"u"}})",
       {"a", "r", "u", "stored@mail.example"}},
      {"user with e-mail null",
       R"({"access_token":"a","refresh_token":"r","user":{"id":"u","email":null}})",
       {"a", "r", "u", "stored@mail.example"}},
      {"no user",
       R"({"access_token":")" + token + R"(","refresh_token":"r","expires_in":3600})",
       {token, "r", "from-sub", "stored@mail.example"}},
      {"user null",
       R"({"access_token":")" + token + R"(","refresh_token":"r","user":null})",
       {token, "r", "from-sub", "stored@mail.example"}},
  };
  for (const auto& c : cases) {
    auto answer = parse_token_response(c.body);
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(refreshed_session(*answer, stored), c.expected) << c.name;
  }
  auto no_id = parse_token_response(R"({"access_token":"opaque","refresh_token":"r"})");
  ASSERT_TRUE(no_id);
  // With no user and no readable sub in an opaque token, there is no fallback to the stored id:
  // the refresh fails.
  EXPECT_EQ(refreshed_session(*no_id, stored).error(), "The refreshed session had no account id.");
}

TEST(TokenResponse, UnreadableAnswers) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"access_token":"a","refresh_token":"r","user":{"email":"e"}})", "missing field `id`"},
      {R"({"access_token":"a"})", "missing field `refresh_token`"},
      {R"({"access_token":"a","access_token":"b","refresh_token":"r"})",
       "duplicate field `access_token`"},
      {R"({"access_token":1,"refresh_token":"r"})", "expected a string"},
      {R"(["a","r",null])", "expected struct TokenResponse"},
      {R"({"access_token":"a","refresh_token":"r","user":["u"]})", "expected struct TokenUser"},
      {"", ""},
  };
  for (const auto& [body, cause] : cases) {
    auto answer = parse_token_response(body);
    ASSERT_FALSE(answer) << body;
    EXPECT_NE(answer.error().find(cause), std::string::npos) << body << " -> " << answer.error();
  }
}

// Each refresh builds a new client against the fake's address, so the cases in one test share only
// the backend.
class RefreshAgainstFake : public ::testing::Test {
 protected:
  util::Result<SessionTokens> refresh() {
    BackendClient client({backend.base_url(), "test-publishable-key", "https://site.test"},
                         std::nullopt);
    return refresh_session(client, stored);
  }
  FakeBackend backend;
};

TEST_F(RefreshAgainstFake, SendsTheStoredTokenWithTheKeyAndNoAuthorization) {
  backend.script(CannedAnswer::json(
      200, R"({"access_token":"a2","refresh_token":"r2","user":{"id":"user-1"}})"));
  // The answer's user has no e-mail, so the stored one fills in.
  EXPECT_EQ(refresh(), (SessionTokens{"a2", "r2", "user-1", "stored@mail.example"}));
  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/auth/v1/token?grant_type=refresh_token");
  EXPECT_EQ(requests[0].header("apikey"), "test-publishable-key");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // The request is authorized only by the publishable key and the token in the body.
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[0].body, R"({"refresh_token":"refresh-old"})");
}

TEST_F(RefreshAgainstFake, StatusesAndBodies) {
  // 400 and 401 both mean the session expired, whatever the body says. Other statuses carry their
  // code and reason phrase. A 200 the parser rejects gives the parse error behind a fixed prefix.
  const std::vector<std::pair<CannedAnswer, std::string>> cases = {
      {CannedAnswer::json(400, R"({"error":"invalid_grant"})"), "SESSION_EXPIRED"},
      {CannedAnswer::json(401, "{}"), "SESSION_EXPIRED"},
      {CannedAnswer::json(500, "oops"),
       "Ambertide rejected the session (500 Internal Server Error)"},
      {CannedAnswer::json(403, "no"), "Ambertide rejected the session (403 Forbidden)"},
      {CannedAnswer::json(200, R"({"access_token":"a"})"),
       "could not read the session response: missing field `refresh_token`"},
  };
  for (const auto& [answer, expected] : cases) {
    backend.script(answer);
    auto result = refresh();
    ASSERT_FALSE(result) << expected;
    EXPECT_EQ(result.error(), expected);
  }
}

}  // namespace
}  // namespace ambertide::account
