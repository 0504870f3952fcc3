// The limits of one sign-in attempt and of each client it serves; tests
// shorten them. The per-client limits keep a slow, silent or trickling client
// from holding memory or a connection slot; the loop serves every client at
// once, so none of them delays a delivery or a cancel.
#pragma once

#include <chrono>

namespace ambertide::account {

struct ListenerTimings {
  std::chrono::milliseconds time_limit{std::chrono::seconds(300)};  // the whole attempt
  // The longest the loop sleeps before it looks at the cancel flag, the
  // attempt's deadline and each client's deadlines again.
  std::chrono::milliseconds wake_interval{20};
  std::chrono::milliseconds read_timeout{std::chrono::seconds(10)};     // silence while reading
  std::chrono::milliseconds head_timeout{std::chrono::seconds(5)};      // accept to end of head
  std::chrono::milliseconds request_timeout{std::chrono::seconds(15)};  // accept to end of body
  // From the answer to the close: writing it, then discarding what the
  // client still sends so the answer is not lost to a reset.
  std::chrono::milliseconds drain_timeout{std::chrono::seconds(1)};
};

}  // namespace ambertide::account
