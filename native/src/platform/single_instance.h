// One running instance per user. The first process claims the instance and
// listens; a later one finds it, hands over its arguments and working folder,
// and exits. Linux: a lock file and a Unix socket in the runtime folder
// (XDG_RUNTIME_DIR, else a private folder under /tmp). Windows: a named mutex
// and a named pipe, both named with the user's SID.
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

// How long a second start keeps trying to reach a running instance that is
// still starting up, or to take the claim of one that is ending.
inline constexpr int hand_over_timeout_ms = 5000;

// Held by the running instance; dropping it stops listening and frees the name.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
  // The process is ending: it takes no more hand-overs but keeps the claim
  // until it is dropped, so a start meanwhile waits for it to end and then
  // runs as the first instead of handing its arguments to a dying process.
  virtual void close_hand_over() = 0;
};

// Called on the guard's listener thread, once per second start.
using SecondStartHandler = std::function<void(SecondStart)>;

// `name` identifies the program (its application identifier). Returns the
// guard when this process is the first of its user, or nullptr when another
// one runs and took `mine`.
util::Result<std::unique_ptr<InstanceGuard>> claim_single_instance(std::string_view name,
                                                                   const SecondStart& mine,
                                                                   SecondStartHandler handler);

// The message that travels between the two: one JSON line. Decoding refuses
// anything but {"args":[text...],"cwd":text}.
std::string encode_second_start(const SecondStart& start);
util::Result<SecondStart> decode_second_start(std::string_view line);

}  // namespace ambertide::platform
