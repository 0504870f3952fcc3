// One running instance per user. The first process claims the instance and
// listens; a later one finds it, hands over its arguments and working folder,
// and exits once the running one's main thread has taken them. Linux: a lock
// file and a Unix socket in the runtime folder (XDG_RUNTIME_DIR, else a private
// folder under /tmp). Windows: a named mutex owned by the listener's thread and
// a named pipe, both named with the user's SID.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace ambertide::platform {

// What a second start hands to the running process.
struct SecondStart {
  std::vector<std::string> args;  // argv, the program path included
  std::string cwd;
};

// How long a second start keeps trying to reach an instance that holds the
// claim but does not answer (still starting up, or gone a moment ago).
inline constexpr int hand_over_timeout_ms = 5000;
// How long a start that reached the running instance waits for its word: its
// main thread may be busy with a command for seconds, but one that says
// nothing for a minute is hung, and the start gives up rather than hang with
// it. A start told that the instance is ending waits for it however long.
inline constexpr int hand_over_answer_ms = 60'000;

// The running instance's word on one second start, carried with it to the main
// thread; copies share it. `taken()` there tells the start it may end. When
// every copy is gone without it (the loop had ended and dropped the task), the
// start hears that this instance is ending and waits to run as the first.
class SecondStartReply {
 public:
  explicit SecondStartReply(std::function<void(bool taken)> answer);
  void taken() const;

 private:
  struct Pending;
  std::shared_ptr<Pending> pending_;
};

// Held by the running instance; dropping it stops listening and frees the name.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  // The process is ending: it takes no more starts but keeps the claim until
  // it is dropped, and tells each start meanwhile that it is ending, so that
  // the start waits for it to go and then runs as the first. Returns at once:
  // it never waits for a main thread, which calls it after its loop ended.
  virtual void close_hand_over() = 0;
};

// Called on the guard's listener thread, once per second start. The start is
// told to end only once `reply` was taken.
using SecondStartHandler = std::function<void(SecondStart, SecondStartReply reply)>;

// `name` identifies the program (its application identifier). Returns the
// guard when this process is the first of its user, or nullptr when another
// one runs and took `mine`. `answer_ms` is hand_over_answer_ms but in tests.
util::Result<std::unique_ptr<InstanceGuard>> claim_single_instance(
    std::string_view name, const SecondStart& mine, SecondStartHandler handler,
    int answer_ms = hand_over_answer_ms);

// The message that travels between the two: one JSON line. Decoding refuses
// anything but {"args":[text...],"cwd":text}.
std::string encode_second_start(const SecondStart& start);
util::Result<SecondStart> decode_second_start(std::string_view line);

}  // namespace ambertide::platform
