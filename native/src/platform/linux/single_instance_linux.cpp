// The lock file decides who is first (flock is released by the kernel when a
// process dies, so a crash leaves no stale claim); the socket beside it carries
// the hand-over. The session bus is not used: servers and CI have none.
//
// The running instance answers a start with "ok" once its main thread took it,
// or with "ending" when it takes no more; it then keeps that connection open
// until it lets go of the lock, which is what the start waits for.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "platform/hand_over_answers.h"
#include "platform/linux/fd.h"
#include "platform/single_instance.h"

namespace ambertide::platform {
namespace {

constexpr std::size_t max_message_bytes = 1 << 20;
constexpr int peer_timeout_ms = 2000;
constexpr char no_answer[] = "the running instance did not answer";

std::string errno_text(int error) {
  return std::strerror(error);
}

// XDG_RUNTIME_DIR, else /tmp/ambertide-<uid>, which must be ours and private:
// another user's folder there could catch our hand-overs.
util::Result<std::filesystem::path> runtime_folder() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && *xdg == '/') {
    return std::filesystem::path(xdg);
  }
  const std::filesystem::path folder = "/tmp/ambertide-" + std::to_string(getuid());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return util::fail("could not create the runtime folder: " + errno_text(errno));
  }
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) {
    return util::fail("could not read the runtime folder: " + errno_text(errno));
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid() || (info.st_mode & 077) != 0) {
    return util::fail("the runtime folder " + folder.string() + " is not private to this user");
  }
  return folder;
}

util::Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path) return util::fail("the socket path is too long");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to the first line end, within the time limit and the size cap. A
// negative limit waits as long as the other end keeps the connection open.
std::optional<std::string> read_line(int fd, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string text;
  for (;;) {
    if (const auto end = text.find('\n'); end != std::string::npos) return text.substr(0, end);
    if (text.size() > max_message_bytes) return std::nullopt;
    int wait_ms = -1;
    if (timeout_ms >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      wait_ms = static_cast<int>(left.count());
    }
    pollfd ready{fd, POLLIN, 0};
    const int polled = poll(&ready, 1, wait_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    text.append(chunk, static_cast<std::size_t>(n));
  }
}

class UnixInstanceGuard final : public InstanceGuard {
 public:
  UnixInstanceGuard(Fd lock, Fd listener, Fd wake_read, Fd wake_write,
                    std::filesystem::path socket_path, SecondStartHandler handler)
      : lock_(std::move(lock)),
        listener_(std::move(listener)),
        wake_read_(std::move(wake_read)),
        wake_write_(std::move(wake_write)),
        socket_path_(std::move(socket_path)),
        handler_(std::move(handler)) {
    thread_ = std::thread([this] { listen_loop(); });
  }

  ~UnixInstanceGuard() override {
    answers_->end();
    const char stop = 1;
    (void)!write(wake_write_.get(), &stop, 1);
    thread_.join();
    // Still holding the lock, so no new instance owns this path yet.
    unlink(socket_path_.c_str());
    lock_.reset();
    // The lock is free before the starts that wait for it hear of it.
    listener_.reset();
    waiting_.clear();
  }

  void close_hand_over() override { answers_->end(); }

 private:
  void listen_loop() {
    for (;;) {
      pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      Fd peer(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!peer) continue;
      serve(std::move(peer));
    }
  }

  void serve(Fd peer) {
    // Only this user's processes may bring the window forward.
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        credentials.uid != getuid()) {
      return;
    }
    const auto line = read_line(peer.get(), peer_timeout_ms);
    if (!line) return;
    auto start = decode_second_start(*line);
    if (!start) return;
    if (answers_->ending()) {
      tell_ending(std::move(peer));
      return;
    }
    if (handler_) {
      try {
        handler_(std::move(*start), answers_->reply_for_next());
      } catch (const std::exception& e) {
        std::cerr << "second start could not be handled: " << e.what() << "\n";
      } catch (...) {
        std::cerr << "second start could not be handled\n";
      }
      if (!answers_->wait_taken()) {
        tell_ending(std::move(peer));
        return;
      }
    }
    write_all(peer.get(), "ok\n");
  }

  // The connection stays open until the lock is free: the start waits for that.
  void tell_ending(Fd peer) {
    if (write_all(peer.get(), "ending\n")) waiting_.push_back(std::move(peer));
  }

  Fd lock_;
  Fd listener_;
  Fd wake_read_;
  Fd wake_write_;
  std::filesystem::path socket_path_;
  SecondStartHandler handler_;
  std::shared_ptr<HandOverAnswers> answers_ = std::make_shared<HandOverAnswers>();
  std::vector<Fd> waiting_;  // starts told "ending", touched by the listener only
  std::thread thread_;
};

// A start that finds the lock taken hands its arguments over. An instance that
// is ending says so and holds the connection until it lets go of the lock;
// the start then tries again, to take the lock or to hand over to another
// start that took it first. True when handed over, false when the lock is ours.
util::Result<bool> hand_over_or_claim(int lock, const std::filesystem::path& socket_path,
                                      const SecondStart& mine, int answer_ms) {
  const auto address = socket_address(socket_path);
  if (!address) return util::fail(address.error());
  const std::string message = encode_second_start(mine);
  const auto patience = std::chrono::milliseconds(hand_over_timeout_ms);
  auto deadline = std::chrono::steady_clock::now() + patience;
  // The first instance may hold the lock but not listen yet: try again a while.
  for (;;) {
    if (flock(lock, LOCK_EX | LOCK_NB) == 0) return false;
    if (errno != EWOULDBLOCK) {
      return util::fail("could not take the instance lock: " + errno_text(errno));
    }
    Fd peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!peer) return util::fail("could not create a socket: " + errno_text(errno));
    // A listener that takes no more connections fills its backlog, and a
    // connect to it waits: no longer than for an answer.
    const timeval send_limit{answer_ms / 1000, (answer_ms % 1000) * 1000};
    setsockopt(peer.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    int error = 0;
    bool unanswered = false;
    if (connect(peer.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      const auto silent_until =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(answer_ms);
      const auto answer =
          write_all(peer.get(), message) ? read_line(peer.get(), answer_ms) : std::nullopt;
      if (answer == "ok") return true;
      if (answer == "ending") {
        // Closed when the instance lets go of the lock or dies.
        while (read_line(peer.get(), -1)) {
        }
        deadline = std::chrono::steady_clock::now() + patience;
        continue;
      }
      // Silent all along: hung, not starting up or gone.
      if (std::chrono::steady_clock::now() >= silent_until) return util::fail(no_answer);
      // Gone without an answer: the instance may have ended, which the lock will tell.
      unanswered = true;
    } else {
      error = errno;
      if (error == EAGAIN) return util::fail(no_answer);  // its backlog stayed full
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      if (unanswered) return util::fail(no_answer);
      return util::fail("could not reach the running instance: " + errno_text(error));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

util::Result<std::unique_ptr<InstanceGuard>> claim_single_instance(std::string_view name,
                                                                   const SecondStart& mine,
                                                                   SecondStartHandler handler,
                                                                   int answer_ms) {
  const auto folder = runtime_folder();
  if (!folder) return util::fail(folder.error());
  const std::filesystem::path lock_path = *folder / (std::string(name) + ".lock");
  const std::filesystem::path socket_path = *folder / (std::string(name) + ".sock");

  Fd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) return util::fail("could not open the instance lock: " + errno_text(errno));
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      return util::fail("could not take the instance lock: " + errno_text(errno));
    }
    const auto handed = hand_over_or_claim(lock.get(), socket_path, mine, answer_ms);
    if (!handed) return util::fail(handed.error());
    if (*handed) return std::unique_ptr<InstanceGuard>();
  }

  // First of this user: a socket left by a crashed instance is stale.
  unlink(socket_path.c_str());
  const auto address = socket_address(socket_path);
  if (!address) return util::fail(address.error());
  Fd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener) return util::fail("could not create a socket: " + errno_text(errno));
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return util::fail("could not bind the instance socket: " + errno_text(errno));
  }
  // The folder is private already; the peer's user is checked on every hand-over.
  chmod(socket_path.c_str(), 0600);
  if (listen(listener.get(), 8) != 0) {
    return util::fail("could not listen on the instance socket: " + errno_text(errno));
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0)
    return util::fail("could not create a pipe: " + errno_text(errno));
  return std::unique_ptr<InstanceGuard>(
      std::make_unique<UnixInstanceGuard>(std::move(lock), std::move(listener), Fd(wake[0]),
                                          Fd(wake[1]), socket_path, std::move(handler)));
}

}  // namespace ambertide::platform
