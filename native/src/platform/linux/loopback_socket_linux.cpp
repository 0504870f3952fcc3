#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/loopback_socket.h"

namespace ambertide::platform {
namespace {

constexpr std::chrono::milliseconds drain_timeout{200};
constexpr std::size_t drain_limit = 1 << 20;

std::string errno_text(int error) {
  return std::strerror(error);
}

timeval to_timeval(std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  return tv;
}

class SocketConnection final : public LoopbackConnection {
 public:
  explicit SocketConnection(int fd) : fd_(fd) {}
  ~SocketConnection() override {
    ::shutdown(fd_, SHUT_WR);
    const timeval tv = to_timeval(drain_timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::array<char, 4096> sink{};
    std::size_t drained = 0;
    while (drained < drain_limit) {
      const ssize_t got = ::recv(fd_, sink.data(), sink.size(), 0);
      if (got <= 0) break;
      drained += static_cast<std::size_t>(got);
    }
    ::close(fd_);
  }
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  util::Status set_blocking(std::chrono::milliseconds timeout) override {
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      return util::fail(errno_text(errno));
    }
    const timeval tv = to_timeval(timeout);
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
      return util::fail(errno_text(errno));
    }
    return {};
  }

  util::Result<std::size_t> read_some(std::span<char> buffer) override {
    for (;;) {
      const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (got >= 0) return static_cast<std::size_t>(got);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return util::fail("the read timed out");
      return util::fail(errno_text(errno));
    }
  }

  util::Status write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return util::fail(errno_text(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
  }

 private:
  int fd_;
};

// Errors that belong to one connection that broke while queued; the
// listener itself is fine and the next accept may succeed.
bool is_transient_accept_error(int error) {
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
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (is_transient_accept_error(error)) return std::unique_ptr<LoopbackConnection>();
      return util::fail(errno_text(error));
    }
    return std::unique_ptr<LoopbackConnection>(std::make_unique<SocketConnection>(fd));
  }

 private:
  int fd_;
  std::uint16_t port_;
};

}  // namespace

std::expected<std::unique_ptr<LoopbackListener>, ListenFailure> listen_on_loopback() {
  using Step = ListenFailure::Step;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(ListenFailure{Step::bind, errno_text(errno)});
  auto fail = [fd](Step step) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(ListenFailure{step, errno_text(error)});
  };
  sockaddr_in address{};
  address.sin_family = AF_INET;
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
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return fail(Step::configure);
  return std::make_unique<SocketListener>(fd, ntohs(bound.sin_port));
}

}  // namespace ambertide::platform
