// One client of the sign-in listener, from accept to close. Everything it does
// is non-blocking: `advance` reads what has arrived, writes what the socket
// takes and closes the connection when one of its limits has passed, so the
// listener can serve every client in one loop.
//
// Reading: until the whole request is read, within the read time-out between
// bytes, the head's deadline and the request's deadline; a client that breaks
// one of them or breaks the request is dropped without an answer. Closing:
// after the answer the connection stops sending once the answer is out and
// discards what the client still sends until it closes, falls quiet for a
// moment, sends too much or the drain time-out passes.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "account/listener_timings.h"
#include "account/loopback_request.h"
#include "platform/loopback_socket.h"

namespace ambertide::account {

// After the answer, silence this long ends the drain.
inline constexpr std::chrono::milliseconds drain_quiet{200};
// After the answer, at most this much more is read before the close.
inline constexpr std::size_t drain_limit_bytes = 1 << 20;

class SignInConnection {
 public:
  using Clock = std::chrono::steady_clock;

  SignInConnection(std::unique_ptr<platform::LoopbackConnection> socket, std::size_t max_body,
                   const ListenerTimings& timings, Clock::time_point now);

  platform::LoopbackConnection* socket() const { return socket_.get(); }
  bool wants_write() const { return !output_.empty(); }

  // One step: reads (when `readable`) into `buffer`, writes, and closes when
  // a limit has passed.
  void advance(bool readable, std::span<char> buffer, Clock::time_point now);

  // The request is read whole, or its head passed a cap; it waits for `answer`.
  bool needs_answer() const;
  const RequestReader& request() const { return request_; }
  // Queues the whole answer and starts closing.
  void answer(std::string text, Clock::time_point now);

  bool closed() const { return phase_ == Phase::closed; }

 private:
  enum class Phase { reading, closing, closed };

  void read(std::span<char> buffer, Clock::time_point now);
  void write();
  void drain(std::span<char> buffer, Clock::time_point now);
  void close();
  bool limit_passed(Clock::time_point now) const;

  std::unique_ptr<platform::LoopbackConnection> socket_;
  ListenerTimings timings_;
  Phase phase_ = Phase::reading;
  RequestReader request_;
  Clock::time_point accepted_at_;
  Clock::time_point last_read_at_;
  Clock::time_point answered_at_{};
  std::string output_;
  bool send_shut_ = false;
  std::size_t drained_ = 0;
};

}  // namespace ambertide::account
