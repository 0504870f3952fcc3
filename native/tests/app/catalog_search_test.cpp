// Searching the product catalog for a device.
#include "app/catalog_search.h"

#include <gtest/gtest.h>

#include "account_fixture.h"
#include "poison.h"

namespace ambertide::app {
namespace {

using ambertide::test::CannedAnswer;

// Uses the account fixture's state, config and scripted backend; tests call sign_in themselves
// when they need a session.
class CatalogSearch : public test::AccountFixture {};

// Signed out, even an empty query gets SIGNED_OUT rather than an empty list, and a poisoned
// session gives its own error; neither reaches the backend.
TEST_F(CatalogSearch, SignedOutAnswersBeforeLookingAtTheQuery) {
  for (const char* query : {"", "mouse"}) {
    EXPECT_EQ(suggest_products(state, config(), query, std::nullopt).error(), "SIGNED_OUT");
  }
  test::poison(state.session);
  EXPECT_EQ(suggest_products(state, config(), "mouse", std::nullopt).error(),
            "internal state was poisoned");
  EXPECT_TRUE(backend().requests().empty());
}

// Trimming strips ASCII whitespace as well as no-break and ideographic spaces; a single byte left
// over, as with " a ", yields an empty list and no request.
TEST_F(CatalogSearch, QueriesShorterThanTwoBytesOnceTrimmedAskNothing) {
  sign_in();
  for (const char* query : {"", "   ", " a ", "\t\nb\r\n",
                            "\xC2\xA0"
                            "c"
                            "\xE3\x80\x80"}) {
    const auto answer = suggest_products(state, config(), query, std::nullopt);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->empty()) << query;
  }
  EXPECT_TRUE(backend().requests().empty());
}

// The query is sent untrimmed and JSON-escaped, and a missing category is sent as null.
TEST_F(CatalogSearch, TheQueryGoesOutAsReceived) {
  sign_in();
  struct Case {
    std::string query;
    std::optional<std::string> category;
    std::string body;
  };
  const Case cases[] = {
      {" mx ", std::nullopt, R"({"category_filter":null,"q":" mx "})"},
      {"\xC3\xA9", "mouse", "{\"category_filter\":\"mouse\",\"q\":\"\xC3\xA9\"}"},
      {"  \"quoted\"\\", std::nullopt, R"({"category_filter":null,"q":"  \"quoted\"\\"})"},
  };
  for (const auto& c : cases) {
    // Each case scripts an empty-array answer so that the call succeeds.
    backend().script(CannedAnswer::json(200, "[]"));
    ASSERT_TRUE(suggest_products(state, config(), c.query, c.category));
    const auto sent = backend().requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, "/rest/v1/rpc/search_catalog");
    EXPECT_EQ(sent.header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(sent.body, c.body);
  }
}

TEST_F(CatalogSearch, RowsComeBackInTheBackendsOrder) {
  sign_in();
  backend().script(CannedAnswer::json(
      200,
      R"([{"id":"p-2","name":"Zed","model_number":null,"manufacturer_name":"Z","status":"verified"},)"
      R"({"id":"p-1","name":"Abe","model_number":"A-1","manufacturer_name":"A","status":"pending"}])"));
  const auto answer = suggest_products(state, config(), "mouse", std::nullopt);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer,
            (std::vector<account::ProductSuggestion>{{"p-2", "Zed", std::nullopt, "Z", "verified"},
                                                     {"p-1", "Abe", "A-1", "A", "pending"}}));
}

// Only a 401 clears the session, as SESSION_EXPIRED. A 500 reports its status and body, and a 200
// whose body is an object rather than an array gives a read error. Both keep the user signed in.
TEST_F(CatalogSearch, FailuresKeepTheSessionExceptARefusedToken) {
  struct Case {
    CannedAnswer answer;
    std::string error;
    bool signed_in_after;
  };
  const Case cases[] = {
      {CannedAnswer::json(401, "{}"), "SESSION_EXPIRED", false},
      {CannedAnswer::json(500, "boom"),
       "Ambertide rejected the request while searching the product catalog (500 Internal Server "
       "Error): boom",
       true},
      {CannedAnswer::json(200, "{}"), "", true},
  };
  for (const auto& c : cases) {
    // Signs in again for each case, since the 401 case signs the user out.
    sign_in();
    backend().script(c.answer);
    const auto answer = suggest_products(state, config(), "mouse", std::nullopt);
    ASSERT_FALSE(answer);
    // An empty expected error means only the read-error prefix is checked, since the parser's
    // detail follows it.
    if (!c.error.empty()) {
      EXPECT_EQ(answer.error(), c.error);
    } else {
      EXPECT_TRUE(
          answer.error().starts_with("could not read the response while searching the product "
                                     "catalog: "))
          << answer.error();
    }
    EXPECT_EQ(current_session(state).has_value(), c.signed_in_after) << answer.error();
  }
}

}  // namespace
}  // namespace ambertide::app
