// The loopback listener of the browser sign-in. The web site's /connect page
// gets the listener's port and a random state; the browser then delivers the
// session (tokens, e-mail and the same state) to the listener, either as a
// JSON POST or through the served page, which posts its URL fragment.
//
// The listener answers by method and never looks at the path. The state is
// compared in constant time before anything is answered, and a delivery the
// program refuses is answered with an error status, so the browser never
// shows success for a session that was not taken.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "account/listener_timings.h"
#include "account/session_tokens.h"
#include "account/sign_in_connection.h"
#include "platform/loopback_socket.h"
#include "platform/random.h"
#include "util/result.h"

namespace ambertide::account {

inline constexpr std::size_t max_delivery_bytes = 65536;
inline constexpr std::size_t sign_in_state_bytes = 32;
inline constexpr std::size_t max_open_connections = 64;

struct SignInListener {
  std::unique_ptr<platform::LoopbackListener> listener;
  std::uint16_t port = 0;
  std::string state;  // 64 lower-case hex digits
};

// "CONNECT_LISTENER_FAILED: could not bind a loopback port: {}", "...: could not
// read the local port: {}" or "...: could not configure the listener: {}";
// without random bytes "CONNECT_LISTENER_FAILED: system randomness unavailable: {}".
util::Result<SignInListener> bind_loopback_listener(const platform::RandomBytes& random);

// "{site}/connect?port={}&state={}&t={}", t in whole seconds, 0 before 1970.
std::string sign_in_url(std::string_view site_url, std::uint16_t port, std::string_view state,
                        std::int64_t now_ms);

// Equal length and equal bytes, in time that does not depend on where they differ.
bool same_state(std::string_view expected, std::string_view delivered);

// What the browser delivers.
struct CallbackPayload {
  std::string state;
  std::string access_token;
  std::string refresh_token;
  std::optional<std::string> email;

  bool operator==(const CallbackPayload&) const = default;
};
// One JSON object with the three texts and an optional e-mail (null is none).
util::Result<CallbackPayload> parse_callback_payload(std::string_view body);

// One whole HTTP/1.1 answer: status line, the fixed headers in their order,
// Content-Type, Content-Length, a blank line and the body.
std::string http_response_text(std::string_view status, std::string_view allowed_origin,
                               std::string_view content_type, std::string_view body);
// Queues it whole on the connection, which then closes; a failed write is ignored.
void write_http_response(SignInConnection& connection, std::string_view status,
                         std::string_view allowed_origin, std::string_view content_type,
                         std::string_view body);

// Serves the listener until a session arrives or the attempt ends:
// "CONNECT_CANCELLED", "CONNECT_TIMEOUT", "CONNECT_STATE_MISMATCH",
// "CONNECT_BAD_SESSION" or "CONNECT_LISTENER_FAILED: {}". Every client is
// served at the same time, up to `max_open_connections` (later ones wait in
// the system's queue), and the cancel flag and the time limit are looked at
// every `wake_interval` whatever the clients do. The listener and every
// connection are closed when it returns.
util::Result<SessionTokens> await_browser_callback(SignInListener listener,
                                                   std::string_view allowed_origin,
                                                   const ListenerTimings& timings,
                                                   const std::atomic<bool>& cancel);

}  // namespace ambertide::account
