/*
 * Drives one sign-in client through three phases. While reading, bytes go into a RequestReader.
 * While closing, the queued answer is written and further input drained. Once closed, the socket
 * has been released. The listener calls advance on every step, checks needs_answer, and calls
 * answer when it has a reply, which moves the phase to closing.
 */
#include "account/sign_in_connection.h"

#include <utility>

namespace ambertide::account {

SignInConnection::SignInConnection(std::unique_ptr<platform::LoopbackConnection> socket,
                                   std::size_t max_body, const ListenerTimings& timings,
                                   Clock::time_point now)
    : socket_(std::move(socket)),
      timings_(timings),
      request_(max_body),
      accepted_at_(now),
      last_read_at_(now) {}

void SignInConnection::advance(bool readable, std::span<char> buffer, Clock::time_point now) {
  // Reading stops while a request waits for its answer; answer then moves the phase on.
  if (phase_ == Phase::reading && readable && !needs_answer()) read(buffer, now);
  if (phase_ == Phase::closing) {
    write();
    // write may close the connection on a failed send, so the phase is checked again before
    // draining.
    if (phase_ == Phase::closing && readable) drain(buffer, now);
  }
  if (phase_ != Phase::closed && limit_passed(now)) close();
}

bool SignInConnection::needs_answer() const {
  using Stage = RequestReader::Stage;
  return phase_ == Phase::reading &&
         (request_.stage() == Stage::complete || request_.stage() == Stage::too_large);
}

void SignInConnection::answer(std::string text, Clock::time_point now) {
  output_ = std::move(text);
  phase_ = Phase::closing;
  answered_at_ = now;
  last_read_at_ = now;
  write();
}

void SignInConnection::read(std::span<char> buffer, Clock::time_point now) {
  auto got = socket_->read_some(buffer);
  if (!got) return close();
  // An empty inner value means nothing has arrived yet, and it does not count as activity for the
  // read time-out.
  if (!*got) return;
  last_read_at_ = now;
  if (**got == 0) {
    request_.end_of_stream();
  } else {
    request_.feed({buffer.data(), **got});
  }
  // The dropped stage means the request broke a rule, so the client is closed without an answer.
  if (request_.stage() == RequestReader::Stage::dropped) close();
}

void SignInConnection::write() {
  while (!output_.empty()) {
    auto sent = socket_->write_some(output_);
    if (!sent) return close();
    if (*sent == 0) return;  // the socket is full; the listener waits until it takes more
    output_.erase(0, *sent);
  }
  if (!send_shut_) {
    socket_->shutdown_send();
    send_shut_ = true;
  }
}

void SignInConnection::drain(std::span<char> buffer, Clock::time_point now) {
  auto got = socket_->read_some(buffer);
  if (!got) return close();
  if (!*got) return;
  if (**got == 0) {
    // The client has sent everything; once the answer is out there is nothing to wait for.
    if (send_shut_) close();
    return;
  }
  last_read_at_ = now;
  drained_ += **got;
  if (drained_ > drain_limit_bytes) close();
}

void SignInConnection::close() {
  socket_.reset();
  output_.clear();
  phase_ = Phase::closed;
}

bool SignInConnection::limit_passed(Clock::time_point now) const {
  if (phase_ == Phase::closing) {
    // While closing, the connection ends at drain_timeout after the answer, or 200 ms after the
    // last byte read once the whole answer is out and the send side is shut.
    return now - answered_at_ >= timings_.drain_timeout ||
           (send_shut_ && now - last_read_at_ >= drain_quiet);
  }
  // A request waiting for its answer is never timed out here; it stays open until the listener
  // answers it.
  if (needs_answer()) return false;
  return now - last_read_at_ >= timings_.read_timeout ||
         now - accepted_at_ >= timings_.request_timeout ||
         (!request_.head_read() && now - accepted_at_ >= timings_.head_timeout);
}

}  // namespace ambertide::account
