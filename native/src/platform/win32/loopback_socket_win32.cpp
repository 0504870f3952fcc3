#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/loopback_socket.h"
#include "platform/win32/win32_text.h"

namespace ambertide::platform {
namespace {

// Reads the thread's last Winsock error, so it must run before any other socket call can overwrite
// it.
std::string socket_error() {
  return win32_error_message(static_cast<unsigned long>(WSAGetLastError()));
}

// Winsock counts its users; each listener holds one use for its lifetime.
class WinsockUse {
 public:
  WinsockUse() {
    WSADATA data{};
    // Requests version 2.2. On failure started_ stays false and the destructor skips WSACleanup,
    // keeping startup and cleanup paired.
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~WinsockUse() {
    if (started_) WSACleanup();
  }
  WinsockUse(const WinsockUse&) = delete;
  WinsockUse& operator=(const WinsockUse&) = delete;
  bool started() const { return started_; }

 private:
  bool started_ = false;
};

class SocketConnection final : public LoopbackConnection {
 public:
  SocketConnection(SOCKET socket, std::shared_ptr<WinsockUse> winsock)
      : socket_(socket), winsock_(std::move(winsock)) {}
  ~SocketConnection() override { ::closesocket(socket_); }
  SocketConnection(const SocketConnection&) = delete;
  SocketConnection& operator=(const SocketConnection&) = delete;

  SOCKET socket() const { return socket_; }

  util::Result<std::optional<std::size_t>> read_some(std::span<char> buffer) override {
    // recv takes an int length, so one call is capped at 2^30 bytes; a larger buffer simply gets a
    // partial read.
    const int want = static_cast<int>(std::min<std::size_t>(buffer.size(), 1 << 30));
    const int got = ::recv(socket_, buffer.data(), want, 0);
    // A result of 0 means the peer shut down its side. It comes back as an optional holding 0,
    // distinct from the empty optional that signals would-block.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (WSAGetLastError() == WSAEWOULDBLOCK) return std::optional<std::size_t>();
    return util::fail(socket_error());
  }

  util::Result<std::size_t> write_some(std::string_view bytes) override {
    const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
    const int sent = ::send(socket_, bytes.data(), chunk, 0);
    if (sent != SOCKET_ERROR) return static_cast<std::size_t>(sent);
    // A would-block with nothing sent returns 0 bytes rather than an error.
    if (WSAGetLastError() == WSAEWOULDBLOCK) return std::size_t{0};
    return util::fail(socket_error());
  }

  void shutdown_send() override { ::shutdown(socket_, SD_SEND); }

 private:
  SOCKET socket_;
  std::shared_ptr<WinsockUse> winsock_;
};

class SocketListener final : public LoopbackListener {
 public:
  SocketListener(SOCKET socket, std::uint16_t port, std::shared_ptr<WinsockUse> winsock)
      : socket_(socket), port_(port), winsock_(std::move(winsock)) {}
  ~SocketListener() override { ::closesocket(socket_); }
  SocketListener(const SocketListener&) = delete;
  SocketListener& operator=(const SocketListener&) = delete;

  std::uint16_t port() const override { return port_; }

  util::Result<std::unique_ptr<LoopbackConnection>> accept() override {
    const SOCKET accepted = ::accept(socket_, nullptr, nullptr);
    if (accepted == INVALID_SOCKET) {
      const int error = WSAGetLastError();
      // These errors mean no connection this time: would-block on the non-blocking listener, a
      // client that reset before being taken, or an interrupted call. An empty pointer tells the
      // caller to try later.
      if (error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR) {
        return std::unique_ptr<LoopbackConnection>();
      }
      return util::fail(win32_error_message(static_cast<unsigned long>(error)));
    }
    // An accepted socket inherits the listener's non-blocking mode.
    return std::unique_ptr<LoopbackConnection>(
        std::make_unique<SocketConnection>(accepted, winsock_));
  }

  util::Result<bool> wait(std::span<WatchedConnection> watched, bool accepting,
                          std::chrono::milliseconds timeout) override {
    // Only real entries go in: how WSAPoll treats placeholder sockets differs
    // between systems, and it refuses an empty list.
    std::vector<WSAPOLLFD> polled;
    std::vector<std::size_t> owner;  // index into `watched` of each entry after the listener's
    // One slot for the listener plus one per watched connection.
    polled.reserve(watched.size() + 1);
    if (accepting) polled.push_back({socket_, POLLRDNORM, 0});
    bool foreign = false;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      const auto* socket = dynamic_cast<const SocketConnection*>(watched[i].connection);
      watched[i].ready = socket == nullptr;  // not ours to poll: let its owner try it
      foreign = foreign || socket == nullptr;
      if (!socket) continue;
      // Readability is always watched; writability only when the entry asks for it.
      const auto events = static_cast<SHORT>(POLLRDNORM | (watched[i].want_write ? POLLWRNORM : 0));
      polled.push_back({socket->socket(), events, 0});
      owner.push_back(i);
    }
    // A foreign entry was already marked ready, so the poll must return at once. Otherwise the
    // timeout is clamped into WSAPoll's int range; for example, -5 ms becomes 0.
    const auto ms = foreign ? 0 : std::clamp<std::int64_t>(timeout.count(), 0, 0x7FFFFFFF);
    // With nothing to poll, the timeout is spent sleeping and no pending accept is reported.
    if (polled.empty()) {
      ::Sleep(static_cast<DWORD>(ms));
      return false;
    }
    const int count =
        ::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), static_cast<INT>(ms));
    if (count == SOCKET_ERROR) return util::fail(socket_error());
    // owner[k] names the watched entry behind polled[first + k]; first skips the listener's slot
    // when it was added.
    const std::size_t first = accepting ? 1 : 0;
    for (std::size_t k = 0; k < owner.size(); ++k) {
      // Any revents bit counts as ready, including error or hang-up bits, so the owner meets the
      // condition on its next read or write.
      watched[owner[k]].ready = polled[first + k].revents != 0;
    }
    return accepting && polled[0].revents != 0;
  }

 private:
  SOCKET socket_;
  std::uint16_t port_;
  std::shared_ptr<WinsockUse> winsock_;
};

}  // namespace

std::expected<std::unique_ptr<LoopbackListener>, ListenFailure> listen_on_loopback() {
  using Step = ListenFailure::Step;
  // A Winsock startup failure is reported under Step::bind.
  auto winsock = std::make_shared<WinsockUse>();
  if (!winsock->started()) return std::unexpected(ListenFailure{Step::bind, socket_error()});
  // WSA_FLAG_NO_HANDLE_INHERIT keeps child processes from inheriting the socket handle.
  const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket == INVALID_SOCKET) return std::unexpected(ListenFailure{Step::bind, socket_error()});
  // Captures the error text before closesocket can overwrite the last error, then closes the
  // socket. Each failure after this point therefore releases it.
  auto fail = [socket](Step step) {
    std::string cause = socket_error();
    ::closesocket(socket);
    return std::unexpected(ListenFailure{step, std::move(cause)});
  };
  // No other program may bind the same port over ours.
  BOOL exclusive = TRUE;
  ::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 lets the system pick a free port, which getsockname reads back below.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket, SOMAXCONN) != 0) {
    return fail(Step::bind);
  }
  sockaddr_in bound{};
  int length = sizeof bound;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    return fail(Step::read_port);
  }
  u_long non_blocking = 1;
  // read_some, write_some and accept depend on this mode for their would-block results, and
  // accepted sockets inherit it.
  if (::ioctlsocket(socket, FIONBIO, &non_blocking) != 0) return fail(Step::configure);
  // ntohs turns the network-order port into host order. The listener takes over the socket and the
  // WinsockUse.
  return std::make_unique<SocketListener>(socket, ntohs(bound.sin_port), std::move(winsock));
}

}  // namespace ambertide::platform
