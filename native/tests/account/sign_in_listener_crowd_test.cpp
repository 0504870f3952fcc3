// The sign-in listener with slow, silent and trickling local clients beside
// the browser: none of them may delay the delivery, a cancel or the end of the
// attempt, and each is let go when its own limit passes. Real sockets on
// 127.0.0.1; the bounds are generous for a loaded machine.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "account/sign_in_codes.h"
#include "account/sign_in_listener.h"
#include "listener_attempt.h"
#include "support/loopback_client.h"
#include "support/token_builder.h"

namespace ambertide::account {
namespace {

using namespace std::chrono_literals;
using ambertide::test::SlowClient;
using test::Attempt;
using Clock = std::chrono::steady_clock;
using Crowd = std::vector<std::unique_ptr<SlowClient>>;

constexpr std::string_view head_start = "POST /deliver HTTP/1.1\r\nX-Slow: ";
constexpr std::string_view body_start = "POST /deliver HTTP/1.1\r\nContent-Length: 1000\r\n\r\n";
constexpr std::string_view whole_get = "GET / HTTP/1.1\r\n\r\n";

struct CrowdCase {
  const char* name;
  std::function<Crowd(std::uint16_t port)> gather;
};

Crowd clients(std::uint16_t port, int count, std::string_view opening,
              std::chrono::milliseconds trickle) {
  Crowd crowd;
  for (int i = 0; i < count; ++i) {
    crowd.push_back(std::make_unique<SlowClient>(port, std::string(opening), trickle));
    EXPECT_TRUE(crowd.back()->connected());
  }
  return crowd;
}

const std::vector<CrowdCase>& crowds() {
  static const std::vector<CrowdCase> cases = {
      {"one client trickling its head",
       [](auto port) { return clients(port, 1, head_start, 100ms); }},
      {"one client trickling its body",
       [](auto port) { return clients(port, 1, body_start, 100ms); }},
      {"30 silent clients", [](auto port) { return clients(port, 30, "", 0ms); }},
      {"one client trickling after its answer",
       [](auto port) { return clients(port, 1, whole_get, 50ms); }},
  };
  return cases;
}

// Every client limit far beyond what the test waits for: a client that held
// up the listener would hold it for a minute, so a loaded machine's delays stay
// well apart from a fault.
constexpr ListenerTimings patient{.time_limit = 120s,
                                  .read_timeout = 60s,
                                  .head_timeout = 60s,
                                  .request_timeout = 60s,
                                  .drain_timeout = 60s};
constexpr auto at_once = 10s;

// Until the listener has taken in every client that connected before: it
// accepts them in the order they connected, so a page asked for now is
// answered only after that.
void wait_until_taken_in(std::uint16_t port) {
  EXPECT_EQ(ambertide::test::round_trip(port, whole_get).status_line, "HTTP/1.1 200 OK");
}

TEST(SignInListenerCrowd, DeliveryIsServedAtOnce) {
  for (const CrowdCase& c : crowds()) {
    Attempt attempt(patient);
    const Crowd crowd = c.gather(attempt.port);
    wait_until_taken_in(attempt.port);
    const auto sent = Clock::now();
    const auto answer = ambertide::test::round_trip(
        attempt.port, test::post(test::payload(attempt.state, test::token_for("u"))));
    EXPECT_EQ(answer.body, "connected") << c.name;
    ASSERT_TRUE(attempt.finished_within(at_once)) << c.name;
    EXPECT_LT(Clock::now() - sent, at_once) << c.name;
    auto session = attempt.outcome();
    ASSERT_TRUE(session) << c.name << ": " << session.error();
    EXPECT_EQ(session->user_id, "u") << c.name;
  }
}

TEST(SignInListenerCrowd, CancelIsNoticedAtOnce) {
  for (const CrowdCase& c : crowds()) {
    Attempt attempt(patient);
    const Crowd crowd = c.gather(attempt.port);
    wait_until_taken_in(attempt.port);
    attempt.cancel.store(true);
    ASSERT_TRUE(attempt.finished_within(at_once)) << c.name;
    auto outcome = attempt.outcome();
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error(), sign_in_code::cancelled) << c.name;
  }
}

TEST(SignInListenerCrowd, TimeLimitHoldsWhileClientsAreServed) {
  for (const CrowdCase& c : crowds()) {
    // The crowd waits in the system's queue before the attempt's time starts,
    // so however long connecting takes, no client comes after the end.
    ListenerTimings timings = patient;
    timings.time_limit = 1500ms;
    Crowd crowd;
    Attempt attempt(timings, [&](std::uint16_t port) { crowd = c.gather(port); });
    ASSERT_TRUE(attempt.finished_within(timings.time_limit + at_once)) << c.name;
    auto outcome = attempt.outcome();
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error(), sign_in_code::timeout) << c.name;
  }
}

// Each slow client is let go when its own limit passes, and the attempt goes on.
TEST(SignInListenerCrowd, EachClientIsLetGoAtItsLimit) {
  struct LimitCase {
    const char* name;
    std::string_view opening;
    std::chrono::milliseconds trickle;
    std::chrono::milliseconds ListenerTimings::*limit;  // the one kept short
    std::chrono::milliseconds after;
    bool answered;  // the client got an answer and the close shows in its sends
  };
  const std::vector<LimitCase> cases = {
      {"silent: the read time-out", "", 0ms, &ListenerTimings::read_timeout, 400ms, false},
      {"trickling its head: the head's deadline", head_start, 50ms, &ListenerTimings::head_timeout,
       700ms, false},
      {"trickling its body: the request's deadline", body_start, 50ms,
       &ListenerTimings::request_timeout, 1000ms, false},
      // Shorter than the quiet that also ends a drain, so a client that a loaded
      // machine keeps from sending for a while is still let go by this bound.
      {"trickling after its answer: the drain's bound", whole_get, 50ms,
       &ListenerTimings::drain_timeout, 150ms, true},
  };
  for (const LimitCase& c : cases) {
    // Every other limit is far away: only the one under test lets the client go.
    ListenerTimings timings = patient;
    timings.*c.limit = c.after;
    Attempt attempt(timings);
    SlowClient client(attempt.port, std::string(c.opening), c.trickle);
    ASSERT_TRUE(client.connected()) << c.name;
    const auto until = Clock::now() + c.after + at_once;
    auto let_go = [&] { return c.answered ? client.send_failed_after() : client.read_end_after(); };
    while (!let_go() && Clock::now() < until) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(let_go()) << c.name;
    EXPECT_GE(*let_go(), c.after - 50ms) << c.name;
    EXPECT_EQ(client.received().starts_with("HTTP/1.1 200 OK\r\n"), c.answered) << c.name;
    EXPECT_FALSE(attempt.finished_within(0ms)) << c.name;
  }
}

// Beyond the clients served at once, later ones wait in the system's queue
// until a place frees; a delivery among them still gets through.
TEST(SignInListenerCrowd, DeliveryGetsThroughMoreSilentClientsThanAreServed) {
  Attempt attempt({.time_limit = 120s, .read_timeout = 500ms, .head_timeout = 500ms});
  const Crowd crowd = clients(attempt.port, max_open_connections + 10, "", 0ms);
  const auto answer = ambertide::test::round_trip(
      attempt.port, test::post(test::payload(attempt.state, test::token_for("u"))));
  EXPECT_EQ(answer.body, "connected");
  ASSERT_TRUE(attempt.finished_within(at_once));
  EXPECT_TRUE(attempt.outcome());
}

}  // namespace
}  // namespace ambertide::account
