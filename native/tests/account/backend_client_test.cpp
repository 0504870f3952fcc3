// The shared answer check and the texts of the writes that read no rows, each
// answer served over a real connection by the fake backend on 127.0.0.1.
#include "account/backend_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "account/backend_requests.h"
#include "account/http_status.h"
#include "support/fake_backend.h"

namespace ambertide::account {
namespace {

using test::CannedAnswer;
using test::FakeBackend;
using namespace std::chrono_literals;

// 250 code points of one, two, three and four bytes; the 200th is four bytes long.
std::string long_body(std::size_t code_points) {
  std::string text;
  for (std::size_t i = 0; i < code_points; ++i) {
    // Index 199 is the 200th code point, so a cut at 200 code points ends right after a four-byte
    // sequence, where a byte-wise cut would split it.
    if (i == 199) {
      text += "\xF0\x9F\x98\x80";  // U+1F600
    } else {
      // The other code points cycle through two-, three- and one-byte forms.
      text += i % 3 == 0 ? "\xC3\xA9" : i % 3 == 1 ? "\xE2\x9C\x93" : "x";
    }
  }
  return text;
}

struct ServedBy {
  std::optional<CannedAnswer> answer;  // none: nothing listens on the port
};

struct StatusCase {
  std::string name;
  ServedBy served;
  std::string expected;  // the whole error text, or its beginning when `prefix_only`
  bool prefix_only = false;
};

// "tok-1" is the token that TheClientSaysWhichTokenItUsed expects to find in the Authorization
// header.
BackendClient client_for(const std::string& base_url) {
  return BackendClient({base_url, "key-1", "https://site.example"}, "tok-1",
                       platform::make_http_client({60s, 60s}));
}

// Each case serves one answer from a fresh backend and expects a single fetch_rows call to fail
// with the text for its class: a transport error, a 401 as the bare code, any other status with
// its phrase and a body cut to 200 code points, and a 200 whose body cannot be read as rows.
TEST(AnswerCheck, EveryStatusClassGivesItsText) {
  const std::string rejected = "Ambertide rejected the request while loading your devices ";
  // A 401 gives the bare code even when its body breaks off, a 403 body of 250 code points comes
  // back cut to 200, the byte FF turns into U+FFFD, and a redirect is reported rather than
  // followed.
  const std::vector<StatusCase> cases = {
      {"closed port",
       {std::nullopt},
       "could not reach Ambertide while loading your devices: ",
       true},
      {"closed before status",
       {CannedAnswer::closed()},
       "could not reach Ambertide while loading your devices: ",
       true},
      {"401 with a truncated body",
       {CannedAnswer::truncated(401, R"({"message":"JWT exp)", 90)},
       "SESSION_EXPIRED"},
      {"401 with a body",
       {CannedAnswer::json(401, R"({"message":"JWT expired"})")},
       "SESSION_EXPIRED"},
      {"403 with a long non-ASCII body",
       {CannedAnswer::json(403, long_body(250))},
       rejected + "(403 Forbidden): " + long_body(200)},
      {"404 with a short body",
       {CannedAnswer::json(404, "gone")},
       rejected + "(404 Not Found): gone"},
      {"409 with invalid UTF-8",
       {CannedAnswer::json(409,
                           "a\xFF"
                           "b")},
       rejected + "(409 Conflict): a\xEF\xBF\xBD"
                  "b"},
      {"500 whose body breaks off",
       {CannedAnswer::truncated(500, "partial", 100)},
       rejected + "(500 Internal Server Error): "},
      {"599", {CannedAnswer::json(599, "down")}, rejected + "(599 <unknown status code>): down"},
      {"302 is not followed", {CannedAnswer::json(302, "")}, rejected + "(302 Found): "},
      {"200 whose body breaks off",
       {CannedAnswer::truncated(200, R"([{"id":"d1",)", 300)},
       "could not read the response while loading your devices: ",
       true},
      {"200 with an object where an array is due",
       {CannedAnswer::json(200, R"({"id":"d1","status":"active"})")},
       "could not read the response while loading your devices: ",
       true},
      {"200 with a row missing a field",
       {CannedAnswer::json(200, R"([{"id":"d1"}])")},
       "could not read the response while loading your devices: missing field `status`"},
      {"200 that is not JSON",
       {CannedAnswer::json(200, "<html>")},
       "could not read the response while loading your devices: ",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FakeBackend> backend;
    std::string base_url;
    if (c.served.answer) {
      backend.emplace();
      // Without a listening backend, the case would fail as unreachable for the wrong reason.
      ASSERT_TRUE(backend->listening());
      backend->script(*c.served.answer);
      base_url = backend->base_url();
    } else {
      // This is the port of a backend destroyed at the end of this block, so nothing answers there
      // when the request goes out.
      FakeBackend gone;
      base_url = gone.base_url();
    }
    BackendClient client = client_for(base_url);
    const auto rows =
        client.fetch_rows<RemoteDevice>(list_devices_request(client), action::loading_devices);
    ASSERT_FALSE(rows);
    // Transport and parse causes come from lower layers, so only the start of the text is fixed,
    // and something must follow the colon.
    if (c.prefix_only) {
      EXPECT_TRUE(rows.error().starts_with(c.expected)) << rows.error();
      EXPECT_GT(rows.error().size(), c.expected.size())
          << "a cause follows the colon: " << rows.error();
    } else {
      EXPECT_EQ(rows.error(), c.expected);
    }
  }
}

TEST(AnswerCheck, RowsComeBackInOrderAndAnEmptyArrayIsAnEmptyList) {
  // Answers are served in the order they were scripted, one per request.
  FakeBackend backend;
  // The extra "created" field is ignored, and the second row does without it.
  backend.script(CannedAnswer::json(
      200, R"([{"id":"d2","status":"a","created":1},{"id":"d1","status":"b"}])"));
  // Blanks around an empty array still parse as no rows.
  backend.script(CannedAnswer::json(200, " [ ] "));
  BackendClient client = client_for(backend.base_url());
  const auto rows =
      client.fetch_rows<RemoteDevice>(list_devices_request(client), action::loading_devices);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 2u);
  // Rows keep the server's order and are not sorted by id.
  EXPECT_EQ((*rows)[0].id, "d2");
  EXPECT_EQ((*rows)[1].id, "d1");
  const auto none =
      client.fetch_rows<RemoteDevice>(list_devices_request(client), action::loading_devices);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST(AnswerCheck, TheClientSaysWhichTokenItUsed) {
  FakeBackend backend;
  // A 401 with an empty body is still enough for the session code.
  backend.script(CannedAnswer::json(401, ""));
  BackendClient client = client_for(backend.base_url());
  const auto rows = client.fetch_rows<IdRow>(list_devices_request(client), action::loading_devices);
  ASSERT_FALSE(rows);
  EXPECT_TRUE(is_session_expired(rows.error()));
  EXPECT_EQ(client.access_token(), "tok-1");
  // The bearer header carries the token the client was built with.
  EXPECT_EQ(backend.requests().at(0).header("Authorization"), "Bearer tok-1");
}

TEST(AnswerCheck, OnlyTheExactCodeIsAnExpiredSession) {
  // The comparison is exact: no trimming, no prefix match and no case folding.
  EXPECT_TRUE(is_session_expired("SESSION_EXPIRED"));
  EXPECT_FALSE(is_session_expired("SESSION_EXPIRED "));
  EXPECT_FALSE(is_session_expired("SESSION_EXPIRED: again"));
  EXPECT_FALSE(is_session_expired("session_expired"));
  EXPECT_FALSE(is_session_expired(""));
  EXPECT_TRUE(is_unauthorized(401));
  EXPECT_FALSE(is_unauthorized(403));
  EXPECT_FALSE(is_unauthorized(400));
}

// The writes that read no rows and the token refresh check the answer in the
// same order, with texts of their own.
struct WriteCase {
  std::string name;
  std::optional<CannedAnswer> answer;
  std::string identities;  // expected text, "" for success
  // These are the expected texts for patch_product_match and refresh_answer, with "" meaning
  // success as above.
  std::string match;
  std::string refresh;
  bool prefix_only = false;
};

// Each case makes three requests, one of each kind, against the same answer. The identities write
// adds the body excerpt to a rejection and the product match adds none, while the refresh turns a
// 400 as well as a 401 into SESSION_EXPIRED.
TEST(AnswerCheck, WritesAndTheRefreshHaveTheirOwnTexts) {
  const std::vector<WriteCase> cases = {
      {"success", CannedAnswer::json(201, ""), "", "", ""},
      {"closed port", std::nullopt, "could not reach Ambertide while saving device details: ",
       "could not reach Ambertide while matching the product: ", "could not reach Ambertide: ",
       true},
      {"401", CannedAnswer::json(401, "x"), "SESSION_EXPIRED", "SESSION_EXPIRED",
       "SESSION_EXPIRED"},
      {"400", CannedAnswer::json(400, "bad"),
       "Ambertide rejected the device details (400 Bad Request): bad",
       "Ambertide rejected the product match (400 Bad Request)", "SESSION_EXPIRED"},
      {"409 with a long body", CannedAnswer::json(409, long_body(201)),
       "Ambertide rejected the device details (409 Conflict): " + long_body(200),
       "Ambertide rejected the product match (409 Conflict)",
       "Ambertide rejected the session (409 Conflict)"},
      {"503 cut short", CannedAnswer::truncated(503, "busy", 50),
       "Ambertide rejected the device details (503 Service Unavailable): ",
       "Ambertide rejected the product match (503 Service Unavailable)",
       "Ambertide rejected the session (503 Service Unavailable)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FakeBackend> backend;
    std::string base_url;
    if (c.answer) {
      backend.emplace();
      // One copy per request, since each scripted answer serves a single request.
      for (int i = 0; i < 3; ++i) backend->script(*c.answer);
      base_url = backend->base_url();
    } else {
      FakeBackend gone;
      base_url = gone.base_url();
    }
    BackendClient client = client_for(base_url);
    // The identity insert posts an empty JSON array, so only the scripted answer decides the
    // result.
    const auto identities =
        client.post_identity_rows(insert_identities_request(client, util::Json::array()));
    const auto match =
        client.patch_product_match(match_product_request(client, "d1", "p1", "user_selected"));
    const auto refresh = client.refresh_answer(refresh_session_request(client, "r1"));
    // An empty expected text means success; otherwise this is the same prefix or exact check used
    // in the status test.
    const auto check = [&](const auto& result, const std::string& expected) {
      if (expected.empty()) {
        EXPECT_TRUE(result) << result.error();
      } else if (c.prefix_only) {
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with(expected)) << result.error();
        EXPECT_GT(result.error().size(), expected.size());
      } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), expected);
      }
    };
    check(identities, c.identities);
    check(match, c.match);
    check(refresh, c.refresh);
  }
}

TEST(AnswerCheck, RefreshAnswerBodyCutShortIsUnreadable) {
  FakeBackend backend;
  // The access token string breaks off, so even a 200 status fails as unreadable.
  backend.script(CannedAnswer::truncated(200, R"({"access_token":")", 80));
  BackendClient client = client_for(backend.base_url());
  const auto refresh = client.refresh_answer(refresh_session_request(client, "r1"));
  ASSERT_FALSE(refresh);
  EXPECT_TRUE(refresh.error().starts_with("could not read the session response: "))
      << refresh.error();
}

// Codes with no standard phrase read "<unknown status code>", even inside known classes such as
// 299 and 306.
TEST(StatusText, NumberBlankAndStandardPhrase) {
  EXPECT_EQ(status_text(200), "200 OK");
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(409), "409 Conflict");
  EXPECT_EQ(status_text(418), "418 I'm a teapot");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(203), "203 Non-Authoritative Information");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
  EXPECT_EQ(status_text(306), "306 <unknown status code>");
}

// The limit is 200 code points: 199 and 200 pass unchanged, 201 is cut, and the cut keeps the
// four-byte 200th code point whole.
TEST(ErrorBodyExcerpt, CountsCodePointsNotBytes) {
  EXPECT_EQ(error_body_excerpt(""), "");
  EXPECT_EQ(error_body_excerpt(long_body(199)), long_body(199));
  EXPECT_EQ(error_body_excerpt(long_body(200)), long_body(200));
  EXPECT_EQ(error_body_excerpt(long_body(201)), long_body(200));
  // For ASCII, code points and bytes are the same count.
  EXPECT_EQ(error_body_excerpt(std::string(300, 'a')), std::string(200, 'a'));
}

}  // namespace
}  // namespace ambertide::account
