// The system's HTTP client (libcurl on Linux, WinHTTP on Windows) against the
// fake backend on 127.0.0.1: what goes out on the wire, and how each kind of
// answer or failure comes back.
#include "platform/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_backend.h"

namespace ambertide::platform {
namespace {

using test::CannedAnswer;
using test::FakeBackend;
using namespace std::chrono_literals;

// Our headers in the order they arrived, leaving out the ones the client adds itself.
std::vector<HttpHeader> own_headers(const test::RecordedRequest& request,
                                    const std::vector<std::string>& names) {
  // Names are compared exactly, letter case included, and the arrival order is kept, so the
  // comparison with the sent list also checks the order.
  std::vector<HttpHeader> out;
  for (const auto& header : request.headers) {
    if (std::ranges::find(names, header.name) != names.end()) out.push_back(header);
  }
  return out;
}

class HttpClientTest : public ::testing::Test {
 protected:
  // A fatal assertion in SetUp stops the test before its body runs, so no test talks to a backend
  // that failed to listen.
  void SetUp() override { ASSERT_TRUE(backend.listening()) << backend.error(); }

  FakeBackend backend;
  // The second time-out is the total for a request; the time-out test relies on this when it sets
  // 300ms.
  std::unique_ptr<HttpClient> client = make_http_client({60s, 60s});
};

TEST_F(HttpClientTest, SendsMethodTargetHeadersAndBodyAsGiven) {
  // Scripted answers are used in order, one for each incoming request: POST gets 201, PATCH gets
  // 204, GET gets 200.
  backend.script(CannedAnswer::json(201, R"([{"id":"x"}])"));
  backend.script(CannedAnswer::json(204, ""));
  backend.script(CannedAnswer::json(200, "[]"));

  const std::vector<HttpHeader> headers = {{"apikey", "k"},
                                           {"Authorization", "Bearer t"},
                                           {"content-type", "application/json"},
                                           {"Prefer", "a=b,c=d"}};
  const auto post =
      client->send({"POST", backend.base_url() + "/rest/v1/t?select=id,name&x=%22a%22", headers,
                    R"({"a":"\u00e9","b":null})"});
  ASSERT_TRUE(post) << post.error().message;
  EXPECT_EQ(post->status, 201);
  EXPECT_EQ(post->body, R"([{"id":"x"}])");
  // body_error is empty when the whole body arrived.
  EXPECT_FALSE(post->body_error);

  const auto patch =
      client->send({"PATCH", backend.base_url() + "/rest/v1/t?id=eq.a%2Fb", headers, "{}"});
  ASSERT_TRUE(patch) << patch.error().message;
  EXPECT_EQ(patch->status, 204);
  EXPECT_EQ(patch->body, "");

  // A std::nullopt body sends no body; the backend records it as empty.
  const auto get = client->send({"GET", backend.base_url() + "/rest/v1/t", headers, std::nullopt});
  ASSERT_TRUE(get) << get.error().message;

  const auto requests = backend.requests();
  ASSERT_EQ(requests.size(), 3u);
  const std::vector<std::string> names = {"apikey", "Authorization", "content-type", "Prefer"};
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/rest/v1/t?select=id,name&x=%22a%22");
  EXPECT_EQ(own_headers(requests[0], names), headers);
  EXPECT_EQ(requests[0].body, R"({"a":"\u00e9","b":null})");
  EXPECT_EQ(requests[1].method, "PATCH");
  EXPECT_EQ(requests[1].target, "/rest/v1/t?id=eq.a%2Fb");
  EXPECT_EQ(requests[1].body, "{}");
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_EQ(requests[2].body, "");
  EXPECT_EQ(own_headers(requests[2], names), headers);
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersNotFailures) {
  // Every status from 400 to 599 comes back as an ordinary answer with its body. Telling the cases
  // apart is left to the caller.
  for (const int status : {400, 401, 403, 404, 500, 599}) {
    backend.script(CannedAnswer::json(status, "no"));
    const auto answer = client->send({"GET", backend.base_url() + "/x", {}, std::nullopt});
    ASSERT_TRUE(answer) << status << ": " << answer.error().message;
    EXPECT_EQ(answer->status, status);
    EXPECT_EQ(answer->body, "no");
  }
}

TEST_F(HttpClientTest, BodyCutShortKeepsTheStatusAndSaysWhy) {
  // The answer stops partway through its body. The status is still returned, and body_error holds
  // a non-empty reason.
  backend.script(CannedAnswer::truncated(200, R"([{"id":"a"},)", 400));
  const auto answer = client->send({"GET", backend.base_url() + "/x", {}, std::nullopt});
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(answer->status, 200);
  ASSERT_TRUE(answer->body_error);
  EXPECT_FALSE(answer->body_error->empty());
}

TEST_F(HttpClientTest, ConnectionClosedBeforeAnyStatusIsATransportFailure) {
  // The connection closes before any status line, so nothing can be returned as an answer, and the
  // failure kind is broken.
  backend.script(CannedAnswer::closed());
  const auto answer = client->send({"GET", backend.base_url() + "/x", {}, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, TransportFailure::broken) << answer.error().message;
  EXPECT_FALSE(answer.error().message.empty());
}

TEST_F(HttpClientTest, ClosedPortIsAConnectFailure) {
  std::string url;
  {
    FakeBackend gone;
    url = gone.base_url() + "/x";
  }
  const auto answer = client->send({"GET", url, {}, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, TransportFailure::connect) << answer.error().message;
  EXPECT_FALSE(answer.error().message.empty());
}

TEST_F(HttpClientTest, TotalTimeOutEndsARequestThatGetsNoAnswer) {
  auto quick = make_http_client({1000ms, 300ms});
  // Ten times the total, so the client's timer fires first on a busy machine
  // too. (It comes at all: WinHTTP under Wine ends a blocked receive only then.)
  CannedAnswer slow = CannedAnswer::json(200, "[]");
  // The delay is ten times the client's 300ms total, so only the client's timer can end the
  // request.
  slow.delay = 3000ms;
  backend.script(slow);
  const auto answer = quick->send({"GET", backend.base_url() + "/x", {}, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, TransportFailure::timeout) << answer.error().message;
}

TEST_F(HttpClientTest, AStopEndsTheRequestInFlightAndEveryLaterOne) {
  backend.script(CannedAnswer::silent());
  std::stop_source stop;
  // Time-outs far beyond the test's own wait: only the stop can end the request.
  auto stoppable = make_http_client({2000ms, 120'000ms}, stop.get_token());
  std::thread stopper([&] {
    // Once the backend holds the request.
    for (int i = 0; i < 3000 && backend.requests().empty(); ++i) std::this_thread::sleep_for(20ms);
    stop.request_stop();
  });
  const auto answer = stoppable->send({"GET", backend.base_url() + "/x", {}, std::nullopt});
  stopper.join();
  // Exactly one request reached the backend, so the stop landed while that request was in flight.
  ASSERT_EQ(backend.requests().size(), 1u);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind, TransportFailure::cancelled) << answer.error().message;
  EXPECT_EQ(answer.error().message, "the request was cancelled");

  // After the stop, a new send fails as cancelled without connecting, and the backend's count
  // stays at one.
  const auto later = stoppable->send({"GET", backend.base_url() + "/y", {}, std::nullopt});
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind, TransportFailure::cancelled) << later.error().message;
  EXPECT_EQ(backend.requests().size(), 1u) << "a request went out after the stop";
}

TEST_F(HttpClientTest, HttpsToAPlainServerFailsInTheHandshake) {
  backend.script(CannedAnswer::json(200, "[]"));
  // An https URL aimed at the plain listener. Depending on the platform's client the failure shows
  // as tls or as broken, so either kind passes.
  const std::string url = "https://127.0.0.1:" + std::to_string(backend.port()) + "/x";
  const auto answer = client->send({"GET", url, {}, std::nullopt});
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().kind == TransportFailure::tls ||
              answer.error().kind == TransportFailure::broken)
      << answer.error().message;
}

TEST_F(HttpClientTest, OtherSchemesAreRefused) {
  // Any scheme other than http or https, and any text that is not a URL, is refused as invalid_url
  // before a connection is made, so the backend records nothing.
  for (const std::string url : {"ftp://127.0.0.1/x", "file:///etc/hosts", "not a url"}) {
    const auto answer = client->send({"GET", url, {}, std::nullopt});
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(answer.error().kind, TransportFailure::invalid_url)
        << url << ": " << answer.error().message;
  }
  EXPECT_TRUE(backend.requests().empty());
}

}  // namespace
}  // namespace ambertide::platform
