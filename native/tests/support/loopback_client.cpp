#include "support/loopback_client.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <array>

#include "support/eventually.h"

namespace ambertide::test {
namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket no_socket = INVALID_SOCKET;
void close_socket(Socket s) {
  closesocket(s);
}
// Keeps the Windows socket layer started for as long as the object lives; the POSIX version is
// empty.
struct WinsockStarted {
  WinsockStarted() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockStarted() { WSACleanup(); }
};
// True only when the socket is readable within `ms` (data or end of stream); a timeout or a poll
// error gives false.
bool wait_readable(Socket s, int ms) {
  WSAPOLLFD entry{s, POLLRDNORM, 0};
  return WSAPoll(&entry, 1, ms) > 0;
}
constexpr int no_signal = 0;
#else
using Socket = int;
constexpr Socket no_socket = -1;
void close_socket(Socket s) {
  ::close(s);
}
struct WinsockStarted {};
bool wait_readable(Socket s, int ms) {
  pollfd entry{s, POLLIN, 0};
  return ::poll(&entry, 1, ms) > 0;
}
constexpr int no_signal = MSG_NOSIGNAL;  // a closed peer fails the send instead of killing the test
#endif

// Returns `no_socket` when either the socket or the connect fails, and closes a socket that was
// made but could not connect.
Socket connect_to(std::uint16_t port) {
  Socket s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s == no_socket) return no_socket;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close_socket(s);
    return no_socket;
  }
  return s;
}

// Loops because one send may take fewer bytes than offered; any send of zero or fewer bytes gives
// false and leaves the rest unsent.
bool send_all(Socket s, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto sent = ::send(s, bytes.data(), static_cast<int>(bytes.size()), no_signal);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

struct Received {
  std::string text;
  bool closed = false;  // false: the listener still held the connection at the limit
};

// Everything the listener sends until it closes the connection, for a minute at the most.
Received read_to_end(Socket s) {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so it bounds the whole read and not each `recv`.
  const auto deadline = Clock::now() + hang_limit;
  Received received;
  std::array<char, 4096> buffer{};
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // A timeout returns with `closed` still false: the peer held the connection open.
    if (left.count() <= 0 || !wait_readable(s, static_cast<int>(left.count()))) return received;
    const auto got = ::recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
    // Zero (orderly end) and a negative result (error or reset) both count as the peer having
    // closed.
    if (got <= 0) {
      received.closed = true;
      return received;
    }
    received.text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

// Without a blank line, only `text` is set. For example, "HTTP/1.1 200 OK\r\nA: b\r\n\r\nx" gives
// status line "HTTP/1.1 200 OK", headers [(A, b)] and body "x".
RawAnswer split(std::string text) {
  RawAnswer answer;
  answer.text = text;
  const auto head_end = text.find("\r\n\r\n");
  if (head_end == std::string::npos) return answer;
  answer.body = text.substr(head_end + 4);
  std::string_view head = std::string_view(text).substr(0, head_end);
  auto line_end = head.find("\r\n");
  answer.status_line = std::string(head.substr(0, line_end));
  // Each turn drops the line just read and its CRLF. The last header line has no CRLF, so
  // `line_end` becomes npos and ends the loop. Lines without ": " are skipped.
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    const auto colon = line.find(": ");
    if (colon == std::string_view::npos) continue;
    answer.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return answer;
}

}  // namespace

// A failed connect gives an empty answer. The answer is read even if sending stopped early, so a
// listener that closes mid-request still yields what it sent.
RawAnswer round_trip(std::uint16_t port, std::string_view request) {
  [[maybe_unused]] WinsockStarted winsock;
  const Socket s = connect_to(port);
  if (s == no_socket) return {};
  send_all(s, request);
  RawAnswer answer = split(read_to_end(s).text);
  close_socket(s);
  return answer;
}

// False also when no connection could be made.
bool send_and_wait_for_close(std::uint16_t port, std::string_view request) {
  [[maybe_unused]] WinsockStarted winsock;
  const Socket s = connect_to(port);
  if (s == no_socket) return false;
  send_all(s, request);
  const bool closed = read_to_end(s).closed;
  close_socket(s);
  return closed;
}

// `started_` is set before connecting, so every recorded time counts from construction.
SlowClient::SlowClient(std::uint16_t port, std::string opening, Duration trickle)
    : started_(std::chrono::steady_clock::now()), winsock_(std::make_shared<WinsockStarted>()) {
  const Socket s = connect_to(port);
  connected_ = s != no_socket;
  if (!connected_) return;
  // The thread owns the socket and closes it when its loop ends.
  thread_ = std::thread([this, s, opening = std::move(opening), trickle] {
    using Clock = std::chrono::steady_clock;
    auto since_start = [this] {
      return std::chrono::duration_cast<Duration>(Clock::now() - started_);
    };
    // Only the first time of each event is kept.
    auto record = [this, &since_start](std::optional<Duration>& slot) {
      std::lock_guard lock(mutex_);
      if (!slot) slot = since_start();
    };
    bool reading = true;
    bool sending = send_all(s, opening);
    if (!sending) record(send_failed_);
    auto next_send = Clock::now() + trickle;
    std::array<char, 4096> buffer{};
    // With a zero `trickle`, the loop ends as soon as reading ends; with a positive one, it goes
    // on until a send fails or `stop_` is set.
    while (!stop_.load() && (reading || (sending && trickle > Duration::zero()))) {
      // The 10 ms wait keeps the loop responsive to `stop_` and to the send schedule; once reading
      // is over, a 10 ms sleep stands in for it.
      if (reading && wait_readable(s, 10)) {
        const auto got = ::recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (got > 0) {
          std::lock_guard lock(mutex_);
          received_.append(buffer.data(), static_cast<std::size_t>(got));
        } else {
          record(read_end_);
          reading = false;
        }
      } else if (!reading) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (sending && trickle > Duration::zero() && Clock::now() >= next_send) {
        if (!send_all(s, "a")) {
          record(send_failed_);
          sending = false;
        }
        // The schedule advances from the last due time, not from now. With a 100 ms trickle and a
        // turn 250 ms late, the next two turns each send at once to catch up.
        next_send += trickle;
      }
    }
    close_socket(s);
  });
}

// Sets `stop_` and joins; the thread notices within about 10 ms and closes the socket.
SlowClient::~SlowClient() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

std::optional<SlowClient::Duration> SlowClient::read_end_after() const {
  std::lock_guard lock(mutex_);
  return read_end_;
}

std::optional<SlowClient::Duration> SlowClient::send_failed_after() const {
  std::lock_guard lock(mutex_);
  return send_failed_;
}

std::string SlowClient::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

}  // namespace ambertide::test
