// A TCP listener on 127.0.0.1 and the connections it accepts, for the browser
// sign-in. The listener never blocks: accept answers at once, with nothing
// when no client waits, so its owner can poll a cancel flag and a deadline.
// POSIX sockets on Linux, Winsock on Windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace ambertide::platform {

class LoopbackConnection {
 public:
  // Closing stops sending, then drains what the client still sends for a
  // moment, so an answer given before the whole request was read is not lost
  // to a reset.
  virtual ~LoopbackConnection() = default;
  // Blocking reads and writes that give up after `timeout`.
  virtual util::Status set_blocking(std::chrono::milliseconds timeout) = 0;
  // Some bytes into `buffer`; 0 at the end of the stream. A time-out is an error.
  virtual util::Result<std::size_t> read_some(std::span<char> buffer) = 0;
  virtual util::Status write_all(std::string_view bytes) = 0;
};

class LoopbackListener {
 public:
  virtual ~LoopbackListener() = default;
  virtual std::uint16_t port() const = 0;
  // A waiting connection, nullptr when none waits, or the system's error.
  virtual util::Result<std::unique_ptr<LoopbackConnection>> accept() = 0;
};

struct ListenFailure {
  enum class Step { bind, read_port, configure };
  Step step = Step::bind;
  std::string cause;  // the system's text
};

// Bound to 127.0.0.1 on a port the system chooses, switched to non-blocking.
std::expected<std::unique_ptr<LoopbackListener>, ListenFailure> listen_on_loopback();

}  // namespace ambertide::platform
