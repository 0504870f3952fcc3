// A plain HTTP client for tests of the sign-in listener: one connection to
// 127.0.0.1, the request bytes exactly as given, then everything the listener
// answers until it closes. And a slow client that holds a connection open.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ambertide::test {

struct RawAnswer {
  std::string text;  // everything received; empty when nothing came back
  std::string status_line;
  std::vector<std::pair<std::string, std::string>> headers;  // in order
  std::string body;
};

// Sends `request` whole and reads until the listener closes the connection,
// for a minute at the most: what came by then.
RawAnswer round_trip(std::uint16_t port, std::string_view request);

// The same, without looking at the answer; false when no connection was made
// or the listener still held it after the minute.
bool send_and_wait_for_close(std::uint16_t port, std::string_view request);

// A client that holds one connection on its own thread: it sends `opening`,
// then one byte every `trickle` (none when `trickle` is zero), reading
// whatever the listener answers, until the listener closes the connection or
// the client is destroyed.
class SlowClient {
 public:
  using Duration = std::chrono::milliseconds;

  SlowClient(std::uint16_t port, std::string opening, Duration trickle);
  ~SlowClient();
  SlowClient(const SlowClient&) = delete;
  SlowClient& operator=(const SlowClient&) = delete;

  bool connected() const { return connected_; }
  // After connecting: when the listener ended its side (end of stream or a
  // reset), and when a byte could no longer be sent; none before.
  std::optional<Duration> read_end_after() const;
  std::optional<Duration> send_failed_after() const;
  std::string received() const;

 private:
  std::atomic<bool> stop_{false};
  bool connected_ = false;
  std::chrono::steady_clock::time_point started_;
  mutable std::mutex mutex_;
  std::optional<Duration> read_end_;
  std::optional<Duration> send_failed_;
  std::string received_;
  std::shared_ptr<void> winsock_;  // the socket layer stays up while the thread runs
  std::thread thread_;
};

}  // namespace ambertide::test
