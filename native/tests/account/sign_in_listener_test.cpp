// The sign-in listener served over real sockets on 127.0.0.1 and spoken to
// by a plain HTTP client.
#include "account/sign_in_listener.h"

#include <gtest/gtest.h>

#include "account/loopback_request.h"
#include "account/sign_in_codes.h"
#include "account/sign_in_page.h"
#include "listener_attempt.h"
#include "support/loopback_client.h"
#include "support/token_builder.h"

namespace ambertide::account {
namespace {

using namespace std::chrono_literals;
using ambertide::test::RawAnswer;
using ambertide::test::round_trip;

using test::Attempt;
using test::payload;
using test::post;
using test::pseudo_random;

// A preflight is answered with the headers in a fixed order and leaves the attempt running.
TEST(SignInListener, OptionsAnswersNoContentWithTheHeadersInOrder) {
  Attempt attempt;
  const RawAnswer answer = round_trip(attempt.port, "OPTIONS /deliver HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(answer.text,
            "HTTP/1.1 204 No Content\r\n"
            "Access-Control-Allow-Origin: https://site.test\r\n"
            "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
            "Access-Control-Allow-Headers: content-type\r\n"
            "Access-Control-Allow-Private-Network: true\r\n"
            "Access-Control-Max-Age: 600\r\n"
            "Cache-Control: no-store\r\n"
            "Referrer-Policy: no-referrer\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 0\r\n"
            "\r\n");
  EXPECT_FALSE(attempt.finished_within(0ms));
}

TEST(SignInListener, GetOnAnyPathServesTheSignInPage) {
  Attempt attempt;
  // The page size is pinned; headers 8 and 9 hold the content type and length, the same places
  // they take in the preflight answer above.
  EXPECT_EQ(sign_in_page().size(), 1118u);
  // Every path, /deliver included, gets the page on GET.
  for (const char* path : {"/", "/favicon.ico", "/deliver", "/connect?x=1"}) {
    const RawAnswer answer =
        round_trip(attempt.port, "GET " + std::string(path) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answer.status_line, "HTTP/1.1 200 OK") << path;
    EXPECT_EQ(answer.body, sign_in_page()) << path;
    ASSERT_EQ(answer.headers.size(), 10u);
    EXPECT_EQ(answer.headers[8],
              (std::pair<std::string, std::string>{"Content-Type", "text/html; charset=utf-8"}));
    EXPECT_EQ(answer.headers[9].second, "1118");
  }
  EXPECT_FALSE(attempt.finished_within(0ms));
}

TEST(SignInListener, OtherMethodsGetMethodNotAllowedAndTheAttemptGoesOn) {
  Attempt attempt;
  // Methods are matched case-sensitively: "post" is refused like PUT. HEAD is refused too.
  for (const char* method : {"PUT", "DELETE", "HEAD", "post"}) {
    const RawAnswer answer = round_trip(attempt.port, std::string(method) + " / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.status_line, "HTTP/1.1 405 Method Not Allowed") << method;
    EXPECT_EQ(answer.body, "") << method;
  }
  // Refused methods leave the attempt open, and a valid delivery afterwards still finishes it.
  EXPECT_FALSE(attempt.finished_within(20ms));
  const RawAnswer done =
      round_trip(attempt.port, post(payload(attempt.state, test::token_for("user-1"))));
  EXPECT_EQ(done.body, "connected");
  ASSERT_TRUE(attempt.finished_within(5s));
  auto session = attempt.outcome();
  ASSERT_TRUE(session) << session.error();
  // The access token is the delivered one; the refresh token and e-mail are the ones the payload
  // helper puts in.
  EXPECT_EQ(*session,
            (SessionTokens{test::token_for("user-1"), "refresh-1", "user-1", "ada@example.com"}));
}

TEST(SignInListener, BodyLimitIs64KiB) {
  Attempt attempt;
  std::string too_large = payload(attempt.state, test::token_for("u"));
  // Trailing spaces pad the JSON, so the body stays readable. One byte past the limit gets 413 and
  // the attempt goes on; exactly the limit is taken.
  too_large.resize(max_delivery_bytes + 1, ' ');
  const RawAnswer refused = round_trip(attempt.port, post(too_large));
  EXPECT_EQ(refused.status_line, "HTTP/1.1 413 Payload Too Large");
  EXPECT_EQ(refused.body, "payload too large");
  EXPECT_FALSE(attempt.finished_within(10ms));

  std::string largest = payload(attempt.state, test::token_for("u"));
  largest.resize(max_delivery_bytes, ' ');
  const RawAnswer taken = round_trip(attempt.port, post(largest));
  EXPECT_EQ(taken.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(taken.body, "connected");
  ASSERT_TRUE(attempt.finished_within(5s));
  EXPECT_TRUE(attempt.outcome());
}

TEST(SignInListener, OnlyTwoSpellingsOfTheLengthHeaderCount) {
  Attempt attempt;
  const std::string body = payload(attempt.state, test::token_for("u"));
  // Unrecognised: the body counts as empty, which is unreadable.
  for (const char* header : {"CONTENT-LENGTH: ", "Content-length: ", "content-Length: ",
                             "Content-Length : ", "X-Content-Length: "}) {
    const RawAnswer answer = round_trip(attempt.port, post(body, header));
    EXPECT_EQ(answer.status_line, "HTTP/1.1 400 Bad Request") << header;
    EXPECT_EQ(answer.body, "unreadable payload") << header;
  }
  const RawAnswer no_length = round_trip(attempt.port, "POST / HTTP/1.1\r\nHost: x\r\n\r\n" + body);
  EXPECT_EQ(no_length.body, "unreadable payload");
  EXPECT_FALSE(attempt.finished_within(10ms));

  // The value starts with a plus, which parse_content_length accepts ("+7" below), so the
  // lowercase spelling delivers.
  const RawAnswer lower = round_trip(attempt.port, post(body, "content-length: +"));
  EXPECT_EQ(lower.body, "connected");
  ASSERT_TRUE(attempt.finished_within(5s));
  EXPECT_TRUE(attempt.outcome());
}

TEST(SignInListener, ContentLengthValues) {
  // Surrounding spaces are trimmed and one leading plus is allowed; the rest must be decimal
  // digits. Anything else, or a value past 2^64 − 1, gives 0, the same as no body at all.
  const std::vector<std::pair<std::string_view, std::uint64_t>> cases = {
      {" 12 ", 12},
      {"+7", 7},
      {"", 0},
      {"abc", 0},
      {"-1", 0},
      {"++1", 0},
      {"1 2", 0},
      {"0x10", 0},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", 0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(parse_content_length(value), expected) << value;
  }
  EXPECT_EQ(content_length_of_header("Content-Length: 5"), 5u);
  EXPECT_EQ(content_length_of_header("content-length:5"), 5u);
  // An unrecognised header name gives nullopt, not 0; the space after the colon is optional.
  EXPECT_EQ(content_length_of_header("CONTENT-LENGTH: 5"), std::nullopt);
}

TEST(SignInListener, UnreadablePayloadsGetBadRequestAndTheAttemptGoesOn) {
  Attempt attempt;
  // Missing refresh_token, wrong member types and a repeated key are all unreadable. None of them
  // ends the attempt.
  const std::vector<std::string> bodies = {
      "",
      "not json",
      "[]",
      R"({"state":"s","access_token":"a"})",
      R"({"state":"s","access_token":"a","refresh_token":7})",
      R"({"state":"s","access_token":"a","refresh_token":"r","email":5})",
      R"({"state":"s","state":"s","access_token":"a","refresh_token":"r"})",
  };
  for (const auto& body : bodies) {
    const RawAnswer answer = round_trip(attempt.port, post(body));
    EXPECT_EQ(answer.status_line, "HTTP/1.1 400 Bad Request") << body;
    EXPECT_EQ(answer.body, "unreadable payload") << body;
  }
  EXPECT_FALSE(attempt.finished_within(10ms));
}

TEST(SignInListener, WrongStateIsRefusedAndEndsTheAttempt) {
  Attempt attempt;
  std::string wrong = attempt.state;
  // Flipping the last character between '0' and '1' always gives a different state of the same
  // length.
  wrong.back() = wrong.back() == '0' ? '1' : '0';
  const RawAnswer answer = round_trip(attempt.port, post(payload(wrong, test::token_for("u"))));
  EXPECT_EQ(answer.status_line, "HTTP/1.1 403 Forbidden");
  EXPECT_EQ(answer.body, "state mismatch");
  ASSERT_TRUE(attempt.finished_within(5s));
  auto outcome = attempt.outcome();
  ASSERT_FALSE(outcome);
  // Unlike an unreadable payload, a wrong state ends the attempt.
  EXPECT_EQ(outcome.error(), sign_in_code::state_mismatch);
}

TEST(SignInListener, TokenWithoutUsableSubIsRefusedAndEndsTheAttempt) {
  // The access token's second dot-separated piece must be base64url JSON with a string sub.
  // Otherwise the answer is 400, as for unreadable payloads, but this time the attempt ends with
  // bad_session.
  const std::vector<std::pair<const char*, std::string>> tokens = {
      {"no second piece", "header-only"},
      {"character outside base64url", "x." + test::base64url(R"({"sub":"a"})") + "*"},
      {"sub a number", test::token_with_claims(R"({"sub":12})")},
  };
  for (const auto& [name, token] : tokens) {
    Attempt attempt;
    const RawAnswer answer = round_trip(attempt.port, post(payload(attempt.state, token)));
    EXPECT_EQ(answer.status_line, "HTTP/1.1 400 Bad Request") << name;
    EXPECT_EQ(answer.body, "unusable session") << name;
    ASSERT_TRUE(attempt.finished_within(5s)) << name;
    auto outcome = attempt.outcome();
    ASSERT_FALSE(outcome) << name;
    EXPECT_EQ(outcome.error(), sign_in_code::bad_session) << name;
  }
}

TEST(SignInListener, MissingOrNullEmailIsEmpty) {
  for (const char* member : {"", R"(,"email":null)"}) {
    Attempt attempt;
    const RawAnswer answer =
        round_trip(attempt.port, post(payload(attempt.state, test::token_for("u"), member)));
    EXPECT_EQ(answer.body, "connected");
    ASSERT_TRUE(attempt.finished_within(5s));
    auto session = attempt.outcome();
    ASSERT_TRUE(session);
    // When the e-mail is absent or null, sign-in leaves it empty, whereas a refresh falls back to
    // the stored one.
    EXPECT_EQ(session->email, "");
    EXPECT_EQ(session->user_id, "u");
  }
}

TEST(SignInListener, OversizedHeadIsRefusedAndTheAttemptGoesOn) {
  Attempt attempt;
  // "GET /" plus max_request_line_bytes characters already passes the line limit. The filler
  // headers, 112 bytes each, grow the head past max_request_head_bytes. Both get 431, and an
  // ordinary GET still works afterwards.
  const std::string long_line =
      "GET /" + std::string(max_request_line_bytes, 'a') + " HTTP/1.1\r\n\r\n";
  EXPECT_EQ(round_trip(attempt.port, long_line).status_line,
            "HTTP/1.1 431 Request Header Fields Too Large");
  std::string many_headers = "GET / HTTP/1.1\r\n";
  while (many_headers.size() <= max_request_head_bytes)
    many_headers += "X-Filler: " + std::string(100, 'b') + "\r\n";
  many_headers += "\r\n";
  EXPECT_EQ(round_trip(attempt.port, many_headers).status_line,
            "HTTP/1.1 431 Request Header Fields Too Large");
  EXPECT_EQ(round_trip(attempt.port, "GET / HTTP/1.1\r\n\r\n").status_line, "HTTP/1.1 200 OK");
  EXPECT_FALSE(attempt.finished_within(0ms));
}

TEST(SignInListener, SilentOrBrokenClientsAreDroppedWithoutAnAnswer) {
  // A 100 ms read time-out and a 5 ms wake interval let silent clients be dropped quickly.
  Attempt attempt({.time_limit = 30s, .wake_interval = 5ms, .read_timeout = 100ms});
  EXPECT_EQ(round_trip(attempt.port, "").text, "");
  // Stops mid-header and waits: dropped after the read time-out.
  EXPECT_TRUE(ambertide::test::send_and_wait_for_close(attempt.port, "GET / HTTP/1.1\r\nHost"));
  // A 0xff byte in the path, like a request cut off after 120 bytes, is closed without any answer.
  EXPECT_EQ(round_trip(attempt.port, "GET /\xff HTTP/1.1\r\n\r\n").text, "");
  EXPECT_EQ(round_trip(attempt.port, post(payload(attempt.state, "t")).substr(0, 120)).text, "");
  EXPECT_FALSE(attempt.finished_within(0ms));
  // The listener is still serving after every dropped client.
  EXPECT_EQ(round_trip(attempt.port, "OPTIONS / HTTP/1.1\r\n\r\n").status_line,
            "HTTP/1.1 204 No Content");
}

TEST(SignInListener, CancellationEndsAnIdleAttemptWithin150ms) {
  Attempt attempt(ListenerTimings{});  // the real wake interval
  // Without a cancel, the attempt does not end by itself.
  EXPECT_FALSE(attempt.finished_within(200ms));
  const auto asked = std::chrono::steady_clock::now();
  attempt.cancel.store(true);
  ASSERT_TRUE(attempt.finished_within(1s));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 150ms);
  auto outcome = attempt.outcome();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), sign_in_code::cancelled);
}

TEST(SignInListener, NoDeliveryWithinTheTimeLimitTimesOut) {
  // The time limit is shorter than one wake interval, so the time-out can only be noticed at a
  // wake after it passes.
  Attempt attempt({.time_limit = 100ms, .wake_interval = 150ms, .read_timeout = 1s});
  ASSERT_TRUE(attempt.finished_within(60s));
  auto outcome = attempt.outcome();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), sign_in_code::timeout);
}

TEST(SignInListener, StateIsFreshHexAndTheUrlCarriesIt) {
  auto first = bind_loopback_listener(pseudo_random);
  auto second = bind_loopback_listener(pseudo_random);
  ASSERT_TRUE(first && second);
  // 64 lowercase hex characters, fresh for each bind.
  EXPECT_EQ(first->state.size(), 64u);
  EXPECT_EQ(first->state.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first->state, second->state);
  EXPECT_NE(first->port, 0);

  // The time is given in milliseconds and written in whole seconds, truncated: 1'700'000'000'999
  // gives 1700000000. A negative time gives 0.
  EXPECT_EQ(sign_in_url("https://site.test", 49152, "ab12", 1'700'000'000'999),
            "https://site.test/connect?port=49152&state=ab12&t=1700000000");
  EXPECT_EQ(sign_in_url("https://site.test", 1, "s", -5'000),
            "https://site.test/connect?port=1&state=s&t=0");

  // A failing randomness source makes binding fail, with its message kept after the fixed prefix.
  auto no_random = bind_loopback_listener(
      [](std::span<std::uint8_t>) -> util::Status { return util::fail("no entropy"); });
  ASSERT_FALSE(no_random);
  EXPECT_EQ(no_random.error(),
            "CONNECT_LISTENER_FAILED: system randomness unavailable: no entropy");
}

TEST(SignInListener, SameStateComparesLengthAndEveryByte) {
  EXPECT_TRUE(same_state("abc", "abc"));
  EXPECT_FALSE(same_state("abc", "abd"));
  // A prefix does not match in either direction, and neither does empty text.
  EXPECT_FALSE(same_state("abc", "ab"));
  EXPECT_FALSE(same_state("abc", "abcd"));
  EXPECT_FALSE(same_state("abc", ""));
}

}  // namespace
}  // namespace ambertide::account
