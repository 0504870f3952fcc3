// One sign-in attempt waiting on its own thread for tests, with a listener on
// 127.0.0.1 and short timings; cancelled when the test ends. And the delivery
// a browser sends to it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <random>

#include "account/sign_in_listener.h"

namespace ambertide::account::test {

using namespace std::chrono_literals;

inline constexpr std::string_view origin = "https://site.test";

inline util::Status pseudo_random(std::span<std::uint8_t> out) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  for (auto& byte : out) byte = static_cast<std::uint8_t>(generator());
  return {};
}

// A delivery as the browser's page sends it.
inline std::string payload(std::string_view state, std::string_view access_token,
                           std::string_view email_member = R"(,"email":"ada@example.com")") {
  return R"({"state":")" + std::string(state) + R"(","access_token":")" +
         std::string(access_token) + R"(","refresh_token":"refresh-1")" +
         std::string(email_member) + "}";
}

inline std::string post(std::string_view body,
                        std::string_view length_header = "Content-Length: ") {
  return "POST /deliver HTTP/1.1\r\nHost: 127.0.0.1\r\ncontent-type: application/json\r\n" +
         std::string(length_header) + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

class Attempt {
 public:
  // `before_waiting` runs once the port listens and before the attempt's time
  // starts; clients that connect in it wait in the system's queue.
  explicit Attempt(ListenerTimings timings = {.time_limit = 30s,
                                              .wake_interval = 5ms,
                                              .read_timeout = 2s},
                   const std::function<void(std::uint16_t port)>& before_waiting = {}) {
    auto bound = bind_loopback_listener(pseudo_random);
    if (!bound) {
      ADD_FAILURE() << bound.error();
      return;
    }
    port = bound->port;
    state = bound->state;
    if (before_waiting) before_waiting(port);
    result_ =
        std::async(std::launch::async, [this, timings, listener = std::move(*bound)]() mutable {
          return await_browser_callback(std::move(listener), origin, timings, cancel);
        });
  }
  ~Attempt() {
    cancel.store(true);
    if (result_.valid()) result_.wait();
  }

  bool finished_within(std::chrono::milliseconds span) {
    return result_.valid() && result_.wait_for(span) == std::future_status::ready;
  }
  util::Result<SessionTokens> outcome() { return result_.get(); }

  std::uint16_t port = 0;
  std::string state;
  std::atomic<bool> cancel{false};

 private:
  std::future<util::Result<SessionTokens>> result_;
};

}  // namespace ambertide::account::test
