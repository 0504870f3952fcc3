// A TCP listener on 127.0.0.1 and the connections it accepts, for the browser
// sign-in. Nothing here ever blocks: accept, read and write answer at once,
// and one wait watches the listener and every open connection together, so
// that one slow client never keeps the others (or a cancel) waiting.
// POSIX sockets on Linux, Winsock on Windows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.h"

namespace ambertide::platform {

class LoopbackConnection {
 public:
  // Closes at once; whoever wants the client to see an answer first shuts
  // down sending and reads what is left before letting go.
  virtual ~LoopbackConnection() = default;
  // Some bytes into `buffer`; 0 at the end of the stream; none when no byte
  // is waiting yet.
  virtual util::Result<std::optional<std::size_t>> read_some(std::span<char> buffer) = 0;
  // How many of `bytes` the system took; 0 when its send buffer is full.
  virtual util::Result<std::size_t> write_some(std::string_view bytes) = 0;
  // Ends the stream towards the client; reading goes on.
  virtual void shutdown_send() = 0;
};

// One connection for LoopbackListener::wait to watch.
struct WatchedConnection {
  LoopbackConnection* connection = nullptr;
  bool want_write = false;  // also wake when it can take more output
  bool ready = false;       // set by wait: readable, writable as wanted, or broken
};

class LoopbackListener {
 public:
  virtual ~LoopbackListener() = default;
  virtual std::uint16_t port() const = 0;
  // A waiting connection, nullptr when none waits, or the system's error.
  virtual util::Result<std::unique_ptr<LoopbackConnection>> accept() = 0;
  // Sleeps until a client waits to be accepted (looked for only when
  // `accepting`), one of `watched` is ready, or `timeout` passed. Sets every
  // `ready`, and answers whether a client waits. Every watched connection
  // must come from this listener's accept.
  virtual util::Result<bool> wait(std::span<WatchedConnection> watched, bool accepting,
                                  std::chrono::milliseconds timeout) = 0;
};

struct ListenFailure {
  enum class Step { bind, read_port, configure };
  Step step = Step::bind;
  std::string cause;  // the system's text
};

// Bound to 127.0.0.1 on a port the system chooses, switched to non-blocking.
std::expected<std::unique_ptr<LoopbackListener>, ListenFailure> listen_on_loopback();

}  // namespace ambertide::platform
