#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/loopback_socket.h"

namespace ambertide::platform {
namespace {

std::string errno_text(int error) {
  return std::strerror(error);
}

class SocketConnection final : public LoopbackConnection {
 public:
  explicit SocketConnection(int fd) : fd_(fd) {}
  ~SocketConnection() override { ::close(fd_); }
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  int fd() const { return fd_; }

  // recv returning 0 means the peer has closed its side; that comes back as a value of 0, distinct
  // from nullopt, which means no data is available yet.
  util::Result<std::optional<std::size_t>> read_some(std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::optional<std::size_t>();
      return util::fail(errno_text(errno));
    }
  }

  util::Result<std::size_t> write_some(std::string_view bytes) override {
    for (;;) {
      // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE in
      // the process.
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent >= 0) return static_cast<std::size_t>(sent);
      if (errno == EINTR) continue;
      // A full send buffer is reported as zero bytes written; the caller retries once wait reports
      // the connection ready.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
      return util::fail(errno_text(errno));
    }
  }

  // Half-closes the connection: the peer reads end of stream while this side can still receive.
  void shutdown_send() override { ::shutdown(fd_, SHUT_WR); }

 private:
  int fd_;
};

// Errors that belong to one connection that broke while queued; the
// listener itself is fine and the next accept may succeed.
bool is_transient_accept_error(int error) {
  // Returning true makes accept report that no connection is available instead of failing the
  // listener.
  switch (error) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

class SocketListener final : public LoopbackListener {
 public:
  SocketListener(int fd, std::uint16_t port) : fd_(fd), port_(port) {}
  ~SocketListener() override { ::close(fd_); }
  SocketListener(const SocketListener&) = delete;
  SocketListener& operator=(const SocketListener&) = delete;

  std::uint16_t port() const override { return port_; }

  util::Result<std::unique_ptr<LoopbackConnection>> accept() override {
    // The accepted socket gets close-on-exec and non-blocking in the same call, so it is never
    // inherited by spawned programs and never blocks a read.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      // A null connection with success means nothing could be accepted this time.
      if (is_transient_accept_error(error)) return std::unique_ptr<LoopbackConnection>();
      return util::fail(errno_text(error));
    }
    return std::unique_ptr<LoopbackConnection>(std::make_unique<SocketConnection>(fd));
  }

  util::Result<bool> wait(std::span<WatchedConnection> watched, bool accepting,
                          std::chrono::milliseconds timeout) override {
    // poll skips entries with a negative descriptor.
    std::vector<pollfd> polled;
    polled.reserve(watched.size() + 1);
    // Slot 0 is the listener and slot i + 1 is watched[i]; when not accepting, the listener's slot
    // holds -1 so poll ignores it.
    polled.push_back({accepting ? fd_ : -1, POLLIN, 0});
    bool foreign = false;
    for (const WatchedConnection& entry : watched) {
      const auto* socket = dynamic_cast<const SocketConnection*>(entry.connection);
      foreign = foreign || socket == nullptr;
      const auto events = static_cast<short>(POLLIN | (entry.want_write ? POLLOUT : 0));
      polled.push_back({socket ? socket->fd() : -1, events, 0});
    }
    // A connection not ours to poll is left to its owner to try at once.
    const auto ms = foreign ? 0 : std::clamp<std::int64_t>(timeout.count(), 0, 0x7FFFFFFF);
    const int count = ::poll(polled.data(), polled.size(), static_cast<int>(ms));
    // An interrupted poll is treated like a timeout: count is negative, so only connections poll
    // could not watch are marked ready.
    if (count < 0 && errno != EINTR) return util::fail(errno_text(errno));
    for (std::size_t i = 0; i < watched.size(); ++i) {
      // Connections without a descriptor are always marked ready so their owner tries them; the
      // others are ready when revents is nonzero, which includes error and hang-up conditions that
      // poll reports without being asked.
      watched[i].ready = polled[i + 1].fd < 0 || (count > 0 && polled[i + 1].revents != 0);
    }
    // True when the listener has a connection waiting to be accepted.
    return count > 0 && polled[0].revents != 0;
  }

 private:
  int fd_;
  std::uint16_t port_;
};

}  // namespace

std::expected<std::unique_ptr<LoopbackListener>, ListenFailure> listen_on_loopback() {
  using Step = ListenFailure::Step;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A failure to create the socket is reported under the bind step.
  if (fd < 0) return std::unexpected(ListenFailure{Step::bind, errno_text(errno)});
  auto fail = [fd](Step step) {
    // errno is saved before close, which could change it.
    const int error = errno;
    ::close(fd);
    return std::unexpected(ListenFailure{step, errno_text(error)});
  };
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the kernel pick a free port; getsockname below reads which one it chose.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    return fail(Step::bind);
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return fail(Step::read_port);
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking, so an accept after poll does not block if the pending connection has already
  // gone.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(Step::configure);
  return std::make_unique<SocketListener>(fd, ntohs(bound.sin_port));
}

}  // namespace ambertide::platform
